/*
 * Calls a handler and turns the exceptions it catches into a modal box.
 */
#include "platform/handler.h"

#include "platform/core/exception.h"
#include "platform/core/handlerstep.h"
#include "platform/dialogs.h"

bool runHandler(const std::function<void()> &handler)
{
    // Declared outside the try, so it lives until the box closes.
    const HandlerStep step;
    try {
        handler();
        return true;
    } catch (const Exception &e) {
        ShowErrorBox(e.message());
    } catch (const std::exception &e) {
        ShowErrorBox(QString::fromLocal8Bit(e.what()));
    }
    return false;
}
