// The settings loader, with the Pro settings registered as the program
// does: the input is config.yaml. Whatever it holds, loading ends with
// every key at a valid value or its default. The input's first line, as
// text, is then stored in a text setting; what a save writes loads back to
// the same values, that text included.
#include "support.h"

#include "launcher/hooks.h"
#include "zandrel/config.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::init();
    hooks::register_pro_keys();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes = fuzz::bytes(data, size);
    const QString path = fuzz::scratch() + QStringLiteral("/config.yaml");
    fuzz::write_file(path, bytes);
    Config settings(path);
    for (const auto& [key, default_value] : DEFAULTS) {
        const ConfigValue v = settings.get(key);
        const auto test = VALIDATORS.find(key);
        fuzz::require(v == default_value || test == VALIDATORS.end() || test->second(v),
                      "a loaded value passes its test");
    }

    const qsizetype eol = bytes.indexOf('\n');
    const QString text = QString::fromUtf8(eol < 0 ? bytes : bytes.left(eol));
    if (config::code_points(text) < 128)
        settings.set(QStringLiteral("cpu_temp_source"), text);

    const QString again = fuzz::scratch() + QStringLiteral("/saved.yaml");
    fuzz::write_file(again, settings.to_yaml());
    const Config reloaded(again);
    for (const auto& [key, default_value] : DEFAULTS)
        fuzz::require(reloaded.get(key) == settings.get(key), "saved settings load back unchanged");
    return 0;
}
