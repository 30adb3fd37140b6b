// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/item_pages/service_failure.h"

#include "core/api/api_exception.h"
#include "core/backend/backend_errors.h"

namespace dadav {

// Rethrows the error so that the catch clauses can sort it by type: three kinds give their own
// message, anything else nullopt. The pointer must hold an exception, as std::rethrow_exception
// requires.
std::optional<QString> serviceFailureMessage(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const ApiException& e) {
        return e.message();
    } catch (const PostgrestException& e) {
        return e.message();
    } catch (const BackendServiceException& e) {
        return e.message();
    } catch (...) {
        return std::nullopt;
    }
}

} // namespace dadav
