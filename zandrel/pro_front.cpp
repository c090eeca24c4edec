/*
 * Keeps a map from panel name to factory: a derived front fills it through set_panel_factory(),
 * and panel_class() answers lookups from it, reporting a miss as error text instead of throwing.
 */
#include "zandrel/pro_front.h"

namespace app {

bool PRO = false;
ProFront* PRO_FRONT = nullptr;

}  // namespace app

const QStringList& ProFront::panel_names()
{
    static const QStringList names{QStringLiteral("SessionPanel"), QStringLiteral("HistoryPanel"),
                                   QStringLiteral("HealthPanel"), QStringLiteral("FpsPanel")};
    return names;
}

ProFront::~ProFront() = default;

ProFront::PanelClass ProFront::panel_class(const QString& name) const
{
    const auto it = _factories.find(name);
    // A name registered with an empty factory counts as missing, so a result that tests true can
    // be called.
    if (it != _factories.end() && it->second)
        return {it->second, QString()};
    return {PanelFactory(), QStringLiteral("module zandrel_pro has no attribute '") + name + QLatin1Char('\'')};
}

bool ProFront::set_panel_factory(const QString& name, PanelFactory factory)
{
    if (!panel_names().contains(name))
        return false;
    _factories[name] = std::move(factory);
    return true;
}
