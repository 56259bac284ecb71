#include "ui/language.h"

#include <QActionGroup>
#include <QCoreApplication>
#include <QEvent>
#include <QLibraryInfo>
#include <QMenu>
#include <QSettings>

namespace {

const QString kSettingsKey = QStringLiteral("language");

[[nodiscard]] QSettings keptSettings() {
    return QSettings(QStringLiteral("clampmeter"), QStringLiteral("clampmeter"));
}

}  // namespace

std::optional<Language> languageFromCode(const QString& code) {
    if (code == QLatin1String("zh")) return Language::Chinese;
    if (code == QLatin1String("en")) return Language::English;
    return std::nullopt;
}

QString languageCode(Language language) {
    return language == Language::English ? QStringLiteral("en") : QStringLiteral("zh");
}

LanguageSwitcher::LanguageSwitcher(QObject* parent) : QObject(parent) {
    (void)ours_.load(QStringLiteral(":/i18n/clampmeter_en.qm"));
    // Qt's own dialogs: qtbase holds the file, message and print dialogs; the "qt" catalogue
    // that gathers every module is the fallback where qtbase is not shipped on its own.
    const QString qtFolder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    qtOwnLoaded_ = qtOwn_.load(QStringLiteral("qtbase_zh_CN"), qtFolder) ||
                   qtOwn_.load(QStringLiteral("qt_zh_CN"), qtFolder);
}

void LanguageSwitcher::start(std::optional<Language> forThisRun) {
    apply(forThisRun.value_or(keptChoice()));
}

void LanguageSwitcher::choose(Language language) {
    keptSettings().setValue(kSettingsKey, languageCode(language));
    apply(language);
}

Language LanguageSwitcher::keptChoice() {
    return languageFromCode(keptSettings().value(kSettingsKey).toString())
        .value_or(Language::Chinese);
}

void LanguageSwitcher::apply(Language language) {
    if (applied_ && language == language_) return;
    QCoreApplication::removeTranslator(&ours_);
    QCoreApplication::removeTranslator(&qtOwn_);
    // Chinese is the source language: the Chinese window needs only Qt's own translation, the
    // English one only ours (Qt's own texts are English already).
    if (language == Language::English) {
        QCoreApplication::installTranslator(&ours_);
    } else if (qtOwnLoaded_) {
        QCoreApplication::installTranslator(&qtOwn_);
    }
    language_ = language;
    applied_ = true;
    // The widgets' LanguageChange events are posted; deliver them now, so the whole window
    // speaks the new language as soon as the switch returns.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LanguageChange);
    Q_EMIT languageChanged(language);
}

QMenu* LanguageSwitcher::createLanguageMenu(QWidget* parent) {
    auto* menu = new QMenu(QStringLiteral("语言 / &Language"), parent);
    menu->setObjectName(QStringLiteral("languageMenu"));
    auto* group = new QActionGroup(menu);
    const auto addChoice = [this, menu, group](Language language, const QString& text) {
        QAction* action = menu->addAction(text);
        action->setCheckable(true);
        action->setChecked(language == language_);
        action->setData(languageCode(language));
        group->addAction(action);
        connect(action, &QAction::triggered, this, [this, language] { choose(language); });
        // A switch made elsewhere (another window's menu) moves the check mark too.
        connect(this, &LanguageSwitcher::languageChanged, action,
                [action, language](Language now) { action->setChecked(now == language); });
    };
    addChoice(Language::Chinese, QStringLiteral("中文(&C)"));
    addChoice(Language::English, QStringLiteral("&English"));
    return menu;
}
