#pragma once
// The seven Pro settings with their defaults and checks, for tests that
// build Pro windows without the edition hooks. Call before any Config.
#include "zandrel/config.h"

namespace pro_keys {

inline void register_all()
{
    config::register_key(QStringLiteral("temp_unit"), QStringLiteral("C"), [](const ConfigValue& v) {
        return v == ConfigValue(QStringLiteral("C")) || v == ConfigValue(QStringLiteral("F"));
    });
    config::register_key(QStringLiteral("net_iface"), QString(), config::text_shorter_than(64));
    config::register_key(QStringLiteral("theme"), QStringLiteral("default"), config::text_shorter_than(32));
    config::register_key(QStringLiteral("default_theme"), QStringLiteral("default"), config::text_shorter_than(32));
    config::register_key(QStringLiteral("default_theme_migrated"), false, config::boolean());
    config::register_key(QStringLiteral("update_check_enabled"), true, config::boolean());
    config::register_key(QStringLiteral("dismissed_update_version"), QString(), config::text_shorter_than(32));
}

}  // namespace pro_keys
