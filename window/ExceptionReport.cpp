/*
 * Turns a captured exception into text and shows it in an error message box. Rethrowing inside a
 * try block recovers the exception's type from the exception_ptr, and the application's name, when
 * there is an application, becomes the caption.
 */
#include "window/ExceptionReport.h"

#include <new>
#include <stdexcept>

#include "window/WinApp.h"
#include "window/WindowBackend.h"

namespace {

constexpr const char* kOutOfMemory = "内存不足。";
constexpr const char* kInternalError = "内部应用程序出错。";

}  // namespace

std::string ExceptionReportText(std::exception_ptr exception) {
    try {
        std::rethrow_exception(exception);
    } catch (const std::bad_alloc&) {
        return kOutOfMemory;
    } catch (const std::exception& failure) {
        const std::string text = failure.what();
        // An exception whose what() is empty falls back to the generic text, so the box never
        // shows an empty message.
        return text.empty() ? kInternalError : text;
    } catch (...) {
        return kInternalError;
    }
}

void ReportException(std::exception_ptr exception, WindowHandle owner) {
    const std::string text = ExceptionReportText(exception);
    const std::string caption = AfxGetApp() ? AfxGetApp()->m_pszAppName : std::string();
    window_backend::ShowMessageBox(owner, text, caption, MessageBoxButtons::ok,
                                   MessageBoxIcon::error);
}
