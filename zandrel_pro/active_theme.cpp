/*
 * Writes a theme's palette into the store when the stored name changes: the change, from select()
 * or elsewhere, reaches _on_config_changed(), which calls apply(), and that emits `changed` last.
 */
#include "zandrel_pro/active_theme.h"

#include "zandrel/config.h"

ActiveTheme& ActiveTheme::of(Config& config)
{
    if (auto* found = config.findChild<ActiveTheme*>(QString(), Qt::FindDirectChildrenOnly))
        return *found;
    // The store owns the object as its parent, so the next call finds it among the children.
    return *new ActiveTheme(config);
}

ActiveTheme::ActiveTheme(Config& config) : QObject(&config), _config(config)
{
    connect(&_config, &Config::changed, this, &ActiveTheme::_on_config_changed);
}

const theme::Theme& ActiveTheme::current() const
{
    return theme::get_theme(_config.get(QStringLiteral("theme")).to_text());
}

void ActiveTheme::select(const QString& name)
{
    if (_config.get(QStringLiteral("theme")).to_text() == name) {
        apply(current());
        return;
    }
    _config.set(QStringLiteral("theme"), name);  // brings _on_config_changed
}

void ActiveTheme::apply(const theme::Theme& theme)
{
    for (const auto& [key, colour] : theme.palette()) {
        const auto check = VALIDATORS.find(key);
        if (check != VALIDATORS.end() && !check->second(ConfigValue(colour)))
            continue;  // the next load would refuse it and fall back anyway
        _config.set(key, colour);
    }
    emit changed(theme);
}

void ActiveTheme::_on_config_changed(const QString& key)
{
    // apply()'s own writes of palette keys can arrive here too; ignoring them keeps it from
    // running again.
    if (key == QLatin1String("theme"))
        apply(current());
}
