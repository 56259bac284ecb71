#pragma once

#include <QObject>
#include <QString>
#include <QTranslator>
#include <optional>

class QMenu;
class QWidget;

// The languages the window speaks. Chinese is the source language of every text.
enum class Language { Chinese, English };

// "zh" / "en" as the command line and the settings write them; nullopt for anything else.
[[nodiscard]] std::optional<Language> languageFromCode(const QString& code);
[[nodiscard]] QString languageCode(Language language);

// Puts the window's language into effect: it owns the translators (ours for English, Qt's own
// Chinese one so Qt's file, message and print dialogs speak Chinese in the Chinese window), keeps
// the user's choice in the settings (organisation and application "clampmeter") and offers the
// "语言 / Language" menu. Chinese is the default whatever the system's locale. Every widget
// retranslates itself on the QEvent::LanguageChange that a switch sends, before the switch returns.
class LanguageSwitcher : public QObject {
    Q_OBJECT
  public:
    explicit LanguageSwitcher(QObject* parent = nullptr);

    // At start-up: the kept choice, or forThisRun (--language) without touching the kept choice.
    void start(std::optional<Language> forThisRun = std::nullopt);
    // The user's choice: in effect at once and kept for the next start.
    void choose(Language language);
    [[nodiscard]] Language language() const { return language_; }

    // The choice kept in the settings; Chinese when nothing (or nothing valid) is kept.
    [[nodiscard]] static Language keptChoice();

    // The submenu "语言 / Language" with the checkable actions 中文 and English; the caller's
    // menu takes it in. Its texts are the same in both languages, so a user who cannot read the
    // current one still finds the way back.
    [[nodiscard]] QMenu* createLanguageMenu(QWidget* parent);

  Q_SIGNALS:
    void languageChanged(Language language);

  private:
    void apply(Language language);

    Language language_ = Language::Chinese;
    bool applied_ = false;
    QTranslator ours_;   // Chinese -> English, embedded in the program
    QTranslator qtOwn_;  // Qt's own texts in Chinese, from Qt's translations folder
    bool qtOwnLoaded_ = false;
};
