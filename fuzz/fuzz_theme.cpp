// The theme loader: the input is one theme file in an otherwise empty
// themes folder. The table always starts with "default", and a theme's
// style sheet can be built whatever the file held.
#include "support.h"

#include "zandrel_pro/theme.h"

namespace {
QString g_dir;
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::init();
    g_dir = fuzz::scratch() + QStringLiteral("/themes");
    fuzz::make_dir(g_dir);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::write_file(g_dir + QStringLiteral("/fuzzed.yaml"), fuzz::bytes(data, size));
    const theme::ThemeTable table = theme::load_themes(g_dir);
    fuzz::require(!table.names().isEmpty() && table.names().first() == theme::DEFAULT_THEME_NAME,
                  "the theme table starts with \"default\"");
    for (const QString& name : table.names()) {
        const theme::Theme& t = table.get(name);
        (void)t.stylesheet(QStringLiteral("#ff0000"), QStringLiteral("#00ff00"));
        (void)t.palette();
        (void)table.label(name);
    }
    return 0;
}
