#include "zandrel/registry.h"

#include "zandrel/app.h"

namespace registry {

MainWindowSlot& main_window()
{
    static MainWindowSlot slot([](Config& c, const QIcon& i) -> Zandrel* { return build<Zandrel>(c, i); });
    return slot;
}

AboutDialogSlot& about_dialog()
{
    static AboutDialogSlot slot([](QWidget* p) -> AboutDialog* { return build<AboutDialog>(p); });
    return slot;
}

QuitDialogSlot& quit_dialog()
{
    static QuitDialogSlot slot([](QWidget* p) -> QuitDialog* { return build<QuitDialog>(p); });
    return slot;
}

}  // namespace registry
