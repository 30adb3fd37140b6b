# Shared settings of scripts/test and scripts/run (sourced, not run).
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
export CCACHE_BASEDIR="$root"
export CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
export CCACHE_COMPILERCHECK=content
# The working folder stays out of the compile keys, so that a build in another clone of the same
# commit is served from the cache (debug info names sources relative to the build folder anyway).
export CCACHE_NOHASHDIR=true
# A precompiled header is hashed through the file of its header list and flags beside it, which is
# the same in every clone (cmake/DadavTargets.cmake). The depend mode takes a compilation's headers
# from the compiler's dependency file instead of running the preprocessor, which needs the headers a
# precompiled one was made from.
export CCACHE_PCH_EXTSUM=true
export CCACHE_DEPEND=true
export CCACHE_MAXSIZE=${CCACHE_MAXSIZE:-5G}
# Resources record their files' modification times, which differ from clone to clone: one fixed
# time keeps the generated resource sources, and so their compile keys, the same in every clone.
export QT_RCC_SOURCE_DATE_OVERRIDE=${QT_RCC_SOURCE_DATE_OVERRIDE:-1}

# The configurations besides scripts/test's own (Debug, tests and benchmarks on): scripts/run's, and
# the one benchmarks are measured in. scripts/check-configure configures both on every test run.
run_config=(-DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DDADAV_BUILD_BENCH=OFF)
bench_config=(-DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DDADAV_BUILD_BENCH=ON)

# Brings the local backend up when this checkout has one; sets devstack_started=1.
devstack_started=0
devstack_up() {
    if [ -f "$root/scripts/devstack" ]; then
        bash "$root/scripts/devstack" up "$@"
        devstack_started=1
        set -a
        # shellcheck disable=SC1091
        . "$root/.devstack/env"
        set +a
    fi
}
devstack_down() {
    if [ "$devstack_started" = 1 ]; then
        bash "$root/scripts/devstack" down || true
        devstack_started=0
    fi
}
