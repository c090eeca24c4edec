// The settings loader: the input is config.yaml. Whatever it holds, loading
// ends with every key at a valid value or its default, and what a save of
// the loaded settings writes loads back to the same values.
#include "support.h"

#include "zandrel/config.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::init();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString path = fuzz::scratch() + QStringLiteral("/config.yaml");
    fuzz::write_file(path, fuzz::bytes(data, size));
    const Config loaded(path);

    const QString again = fuzz::scratch() + QStringLiteral("/saved.yaml");
    fuzz::write_file(again, loaded.to_yaml());
    const Config reloaded(again);
    for (const auto& [key, default_value] : DEFAULTS) {
        const ConfigValue v = loaded.get(key);
        if (v != default_value) {
            const auto test = VALIDATORS.find(key);
            fuzz::require(test == VALIDATORS.end() || test->second(v), "a loaded value passes its test");
        }
        fuzz::require(reloaded.get(key) == v, "saved settings load back unchanged");
    }
    return 0;
}
