/*
 * Turns what a monitor reports about itself into a repeatable text identity, and finds a monitor
 * again by that text. Both overloads of screen_uuid() pass through the same key and hash, so a
 * live QScreen and a ScreenInfo holding the same values give the same result. The lookups
 * recompute identities as they walk the list and stop at the first match. Nothing about the
 * screens is kept between calls.
 */
#include "zandrel/screens.h"

#include "zandrel/numtext.h"

#include <QScreen>
#include <QUuid>

ScreenInfo ScreenInfo::of(const QScreen* screen)
{
    ScreenInfo info;
    // A null screen gives empty texts and a size of 0 by 0, which still hash to a valid identity.
    if (!screen)
        return info;
    info.manufacturer = screen->manufacturer();
    info.model = screen->model();
    info.serial = screen->serialNumber();
    info.name = screen->name();
    info.size_mm = screen->physicalSize();
    return info;
}

namespace screens {

namespace {

const QUuid& zandrel_namespace()
{
    // uuid5(DNS namespace, "zandrel")
    static const QUuid ns = QUuid::createUuidV5(QUuid(QStringLiteral("6ba7b810-9dad-11d1-80b4-00c04fd430c8")),
                                                QByteArrayLiteral("zandrel"));
    return ns;
}

}  // namespace

QString identity_key(const ScreenInfo& info)
{
    const QString size = numtext::fixed(info.size_mm.width(), 1) + QLatin1Char('x')
                         + numtext::fixed(info.size_mm.height(), 1);
    // An empty field keeps its place between the bars: maker "A", no model and serial "7" begin
    // "zr|v2|A||7|". Changing the order, the trimming or the version text changes the resulting
    // identities.
    return QStringList{QStringLiteral("zr"),
                       QStringLiteral("v2"),
                       info.manufacturer.trimmed(),
                       info.model.trimmed(),
                       info.serial.trimmed(),
                       info.name.trimmed(),
                       size}
        .join(QLatin1Char('|'));
}

QString uuid_for_key(const QString& key)
{
    const QUuid u = QUuid::createUuidV5(zandrel_namespace(), key.toUtf8());
    return QStringLiteral("zandrel-") + u.toString(QUuid::WithoutBraces);
}

QString screen_uuid(const ScreenInfo& info)
{
    return uuid_for_key(identity_key(info));
}

QString screen_uuid(const QScreen* screen)
{
    return screen_uuid(ScreenInfo::of(screen));
}

std::optional<int> find_index_by_uuid(const std::vector<ScreenInfo>& screens, const QString& target)
{
    if (target.isEmpty())
        return std::nullopt;
    for (size_t i = 0; i < screens.size(); ++i)
        if (screen_uuid(screens[i]) == target)
            return static_cast<int>(i);
    return std::nullopt;
}

std::optional<int> find_index_by_uuid(const QList<QScreen*>& screens, const QString& target)
{
    if (target.isEmpty())
        return std::nullopt;
    for (qsizetype i = 0; i < screens.size(); ++i)
        if (screen_uuid(screens[i]) == target)
            return static_cast<int>(i);
    return std::nullopt;
}

}  // namespace screens
