// Desktop entries read back: the Pro autostart entry (is it switched
// off?), an entry of the user's applications folder (a stray one of an
// older copy of the program?) and the user's Steam entry (the base of the
// frame-rate override). Whatever an entry holds, reading it ends; the
// override starts every launch line with the prefix exactly once, keeps
// every other line, and building it again from itself changes nothing.
#include "support.h"

#include "zandrel/desktop_entry.h"
#include "zandrel_pro/autostart.h"
#include "zandrel_pro/mangohud_setup.h"
#include "zandrel_pro/pro_setup.h"

namespace {

const QString PREFIX = QStringLiteral("env ZANDREL_FPS=1 MANGOHUD_CONFIGFILE=/x/mangohud.conf ");

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::init();
    fuzz::make_dir(autostart::autostart_dir());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes = fuzz::bytes(data, size);
    fuzz::write_file(autostart::desktop_path(), bytes);
    const bool enabled = autostart::is_enabled();
    const std::optional<QString> text = desktop_entry::read(autostart::desktop_path());
    fuzz::require(!enabled || text.has_value(), "an entry that is not text is not switched on");
    if (!text)
        return 0;
    fuzz::require(text->toUtf8() == bytes, "an entry reads as its UTF-8 text");
    if (text->contains(QLatin1String("Hidden=true")) && !text->contains(QLatin1Char(' ')) && !text->contains('\t'))
        fuzz::require(!enabled, "a hidden entry is off");
    pro_setup::has_stray_name(*text);

    const QString over = mangohud_setup::steam_override_text(*text, PREFIX);
    fuzz::require(over.endsWith(QLatin1Char('\n')), "the override ends its last line");
    fuzz::require(mangohud_setup::steam_override_text(over, PREFIX) == over, "the override of the override is itself");
    for (const QString& line : over.split(QLatin1Char('\n'))) {
        if (line.startsWith(QLatin1String("Exec=")))
            fuzz::require(line.contains(QLatin1String("ZANDREL_FPS")), "every launch line enables the capture");
    }
    return 0;
}
