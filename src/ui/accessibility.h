#pragma once

#include <QString>

class QAbstractButton;

// What screen readers get from the window beyond Qt's defaults.

// A caption without its mnemonic marker: "实时电流(&L)" -> "实时电流", "Pr&ev page" -> "Prev page",
// "&&" -> "&". Screen readers say this name; the key itself is announced as the shortcut.
[[nodiscard]] QString withoutMnemonic(const QString& caption);

// Sets a button's caption and the accessible name that goes with it.
void setButtonCaption(QAbstractButton* button, const QString& caption);

// Registers the accessible interfaces of the window's own widgets with Qt (the readout reads as
// one text whose name and value are what it shows, rather than as 35 nameless boxes). Calling it
// again changes nothing.
void installAccessibleInterfaces();
