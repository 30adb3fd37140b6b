// SPDX-License-Identifier: GPL-3.0-or-later
// One keystroke in the cross-post sheet's sell view to its texts laid out: the notes field's new text
// through the sheet's controller, the venue's title and body built again, set into the two text
// blocks in the monospaced font and laid out at the sheet's width.
#include "bench/widget_bench.h"
#include "core/state/provider_container.h"
#include "core/theme/theme.h"
#include "features/selling/flows/cross_post_controller.h"

#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

#include <benchmark/benchmark.h>

namespace {

using namespace dadav;

void BM_SellViewKeystrokeToTextsLaidOut(benchmark::State& state) {
    ProviderContainer container;
    Knife item;
    item.id = QStringLiteral("k1");
    item.brand = QStringLiteral("Spyderco");
    item.model = QStringLiteral("Para 3");
    item.condition = QStringLiteral("excellent");
    item.bladeSteel = QStringLiteral("S45VN");
    item.bladeLengthMm = 82.5;
    item.bladeThicknessMm = 3.6;
    item.handleMaterial = QStringLiteral("g10");
    item.lockType = QStringLiteral("compression_lock");
    item.weightG = 99;
    CrossPostController controller(container, item, {.profileIsPublic = true});
    controller.chooseVenue(QStringLiteral("bladeforums"));
    QWidget sheet;
    auto* column = new QVBoxLayout(&sheet);
    auto* title = new QLabel(&sheet);
    auto* body = new QLabel(&sheet);
    for (QLabel* label : {title, body}) {
        label->setFont(theme::monoFont(12));
        label->setWordWrap(true);
        column->addWidget(label);
    }
    sheet.setFixedWidth(592);
    QObject::connect(&controller, &CrossPostController::changed, &sheet, [&] {
        const GeneratedListing texts = controller.texts();
        title->setText(texts.title);
        body->setText(texts.body);
        column->activate();
    });
    QString notes = QStringLiteral("Includes original pouch");
    for (auto _ : state) {
        notes.append(u'x');
        controller.setNotes(notes);
        benchmark::DoNotOptimize(body->heightForWidth(sheet.width()));
    }
}
BENCHMARK(BM_SellViewKeystrokeToTextsLaidOut)->Unit(benchmark::kMicrosecond);

} // namespace
