#include "platform/nativefocus.h"

QWidget *focusedBySystem(const QByteArray &, void *)
{
    // Windows stacks the windows itself and Qt follows every activation, also of a window a modal one blocks.
    return nullptr;
}
