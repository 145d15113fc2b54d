#include "platform/handler.h"

#include "platform/core/exception.h"
#include "platform/dialogs.h"
#include "settings/core/inifile.h"

bool runHandler(const std::function<void()> &handler)
{
    const SettingsStep step;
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
