#pragma once
// The Pro edition's About and Quit cards: the core's cards in the active
// theme's colours; the About card names the Pro edition and both versions.
// The edition hooks put them in the registry in place of the core's.
#include "zandrel/cards.h"
#include "zandrel_pro/theme.h"

#include <QString>

class Config;

namespace pro_cards {

// The theme named by the `theme` setting of the settings store that the
// parent or its nearest ancestor carries (the main window's or the settings
// sidebar's); the default theme when none does.
const theme::Theme& active_theme(const QWidget* parent);

// The theme the main window starts with by these settings: the default
// theme when one is set (or still to be taken from `theme`), else `theme`.
const theme::Theme& start_theme(const Config& settings);

// A message card (or any card) in the active theme of its parent (or, with
// `settings`, in the theme the window starts with): every palette colour of
// its default look replaced by the theme's, text on filled buttons in the
// contrast colour of their fill. The edition hooks make it the cards' skin.
void skin_card(QWidget* card, const Config* settings = nullptr);

// The colour of "Pro" in the About card's title: #7c6ef5 under the default
// theme, else the theme's section colour, else the contrast colour of its
// background.
QString about_accent(const theme::Theme& theme);

// "Zandrel <span style='color:ACCENT'>Pro</span>"
QString about_title(const QString& accent);
// "v<Pro version> Pro  ·  core v<core version>"
QString about_version();
// What the Pro dashboard shows, one line a part: the first line as the
// core's card has it, then the gauges and panels by device.
QString about_description();

}  // namespace pro_cards

class ProAboutDialog : public AboutDialog {
    Q_OBJECT
public:
    using AboutDialog::AboutDialog;
    void init() override;
};

class ProQuitDialog : public QuitDialog {
    Q_OBJECT
public:
    using QuitDialog::QuitDialog;
    void init() override;
};
