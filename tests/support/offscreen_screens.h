#pragma once
// Monitors of the offscreen platform, plugged in and out at run time through
// the platform's private interface (link Qt6::GuiPrivate). Each item is
// "name:x:width" or "name:x:width:height" (height 1080 when left out).
// Screens are known by name: a name kept keeps its screen object, and the
// platform announces added and removed screens as a real one does.
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonObject>
#include <QScreen>
#include <QStringList>
#include <QtTest>

#include <qpa/qplatformnativeinterface.h>

namespace offscreen {

// The platform's configuration for these screens (also the form its
// "configfile" option reads).
inline QJsonObject configuration(const QStringList& items)
{
    QJsonArray list;
    for (const QString& item : items) {
        const QStringList p = item.split(':');
        list.append(QJsonObject{{"name", p[0]}, {"x", p[1].toInt()}, {"y", 0}, {"width", p[2].toInt()},
                                {"height", p.size() > 3 ? p[3].toInt() : 1080}, {"logicalDpi", 96},
                                {"logicalBaseDpi", 96}, {"dpr", 1}});
    }
    return QJsonObject{{"screens", list}, {"synchronousWindowSystemEvents", true}};
}

// Replaces the platform's screens by these.
inline void set_screens(const QStringList& items)
{
    using SetConfiguration = void (*)(const QJsonObject&, QPlatformNativeInterface*);
    QPlatformNativeInterface* native = QGuiApplication::platformNativeInterface();
    auto fn = reinterpret_cast<SetConfiguration>(native->nativeResourceForIntegration("setConfiguration"));
    QVERIFY(fn);
    fn(configuration(items), native);
}

inline QScreen* screen_named(const QString& name)
{
    for (QScreen* s : QGuiApplication::screens())
        if (s->name() == name)
            return s;
    return nullptr;
}

}  // namespace offscreen
