#pragma once
// The burn-in settings: the record BurninConfig with its file burnin.json in
// the configuration directory, and the animation names. The scheduler and
// the Burn-in settings panel read and write it through load() and save().
#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

namespace burnin_config {

// The animation names, in the order of the settings panel's choice list.
// "theme" stands for the effect that belongs to the current dashboard theme.
inline const QStringList ANIMATIONS = {
    QStringLiteral("theme"), QStringLiteral("matrix"), QStringLiteral("rain"),
    QStringLiteral("wave"), QStringLiteral("space"),
};

// The longest timer interval Qt accepts, in milliseconds.
inline constexpr qint64 MAX_TIMER_MS = 2147483647;

}  // namespace burnin_config

// The burn-in settings. Every construction applies the rules: the interval
// is at least 0.05 minutes, the duration at least 1 s, an unknown animation
// becomes "matrix".
struct BurninConfig {
    bool enabled = true;
    double interval_minutes = 20.0;
    int duration_seconds = 8;
    QString animation = QStringLiteral("theme");

    BurninConfig() = default;
    BurninConfig(bool enabled, double interval_minutes, double duration_seconds,
                 const QString& animation = QStringLiteral("theme"));

    // config_dir()/burnin.json
    static QString path();
    // Reads burnin.json; a missing, unreadable or malformed file (or one
    // value of a wrong kind) gives the defaults.
    static BurninConfig load();
    // Parses the file's text by the same rules.
    static BurninConfig from_json(const QByteArray& text);

    // The file's text: the four fields in order, two-space indentation, no
    // trailing newline.
    QByteArray to_json() const;
    // Creates the configuration directory and replaces the file through a
    // temporary file. Gives an error text, or nothing on success.
    std::optional<QString> save() const;

    // The timer interval: the whole part of interval x ms_per_minute,
    // bounded to what a timer accepts.
    int interval_ms(int ms_per_minute = 60000) const;

    bool operator==(const BurninConfig&) const = default;
};
