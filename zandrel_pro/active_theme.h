#pragma once
// The theme a settings store names, as the dashboard and its panels show it.
//
// There is one per store (ActiveTheme::of), living as the store's child.
// Editors ask for a theme by name (select); whatever shows the theme
// subscribes to `changed`, which comes once the store holds the theme's
// name and its four palette colours. A change of the stored name from
// anywhere (a reset to the defaults too) goes the same way. GUI thread only.
#include "zandrel_pro/theme.h"

#include <QObject>
#include <QString>

class Config;

class ActiveTheme : public QObject {
    Q_OBJECT
public:
    // The store's one, made on first use.
    static ActiveTheme& of(Config& config);

    // The theme the store names (unknown names give the default theme).
    const theme::Theme& current() const;
    // Stores `name` as the theme; the palette and `changed` follow. A name
    // that is stored already is applied again.
    void select(const QString& name);
    // Writes the palette of `theme` into the store and tells every
    // subscriber; the stored name stays as it is. A colour the store would
    // refuse at its next load (anything but "#rrggbb") is left out.
    void apply(const theme::Theme& theme);

signals:
    void changed(const theme::Theme& theme);

private:
    explicit ActiveTheme(Config& config);
    void _on_config_changed(const QString& key);

    Config& _config;
};
