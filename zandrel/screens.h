#pragma once
// Stable monitor identity: "zandrel-" and a name-based (version 5) UUID of
// the monitor's manufacturer, model, serial number, connector name and
// physical size. The form never changes: config.yaml stores these values.
#include <QList>
#include <QSizeF>
#include <QString>

#include <optional>
#include <vector>

class QScreen;

// What a screen reports about itself, as the identity uses it.
struct ScreenInfo {
    QString manufacturer;
    QString model;
    QString serial;
    QString name;     // connector / output name (DP-1, HDMI-1, ...)
    QSizeF size_mm{0, 0};  // physical size in millimetres

    static ScreenInfo of(const QScreen* screen);
};

namespace screens {

// "zr|v2|<manufacturer>|<model>|<serial>|<connector>|<w>x<h>"
QString identity_key(const ScreenInfo& info);
// "zandrel-" + uuid5(namespace, key)
QString uuid_for_key(const QString& key);

QString screen_uuid(const QScreen* screen);
QString screen_uuid(const ScreenInfo& info);

// Position of the first screen whose identity equals `target`; no result
// when the target is empty (no identity is computed then).
std::optional<int> find_index_by_uuid(const QList<QScreen*>& screens, const QString& target);
std::optional<int> find_index_by_uuid(const std::vector<ScreenInfo>& screens, const QString& target);

}  // namespace screens
