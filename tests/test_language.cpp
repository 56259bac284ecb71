// The window's two languages: every caption, menu and message switches at once and back, Qt's own
// dialogs follow, the choice is kept (and --language does not touch it), the English captions fit
// the fixed layout, and nothing the program writes (listing, printout) changes by a byte.

#include "protocol/clamp_meter_model.h"
#include "test_support.h"
#include "ui/analysis_view.h"
#include "ui/trend_view.h"

#include "present/record_text.h"
#include "storage/listing_file.h"
#include "ui/accessibility.h"
#include "ui/language.h"
#include "ui/main_menu_bar.h"
#include "ui/window_dialogs.h"

#include <QAbstractButton>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QPrinter>
#include <QRegularExpression>
#include <QSettings>
#include <QStandardPaths>
#include <QStyle>
#include <QTemporaryDir>
#include <QtTest>

namespace {

bool hasChinese(const QString& text) {
    static const QRegularExpression han(QStringLiteral("\\p{Han}"));
    return text.contains(han);
}

// Every caption the user can read, by the widget that shows it (the window's title as "").
QMap<QString, QString> captions(const MainWindow& form) {
    QMap<QString, QString> texts;
    texts.insert(QString(), form.windowTitle());
    const auto key = [](const QObject* w) {
        return QStringLiteral("%1 %2").arg(QString::fromLatin1(w->metaObject()->className()),
                                           w->objectName());
    };
    for (const QAbstractButton* b : form.findChildren<QAbstractButton*>())
        texts.insert(key(b), b->text());
    for (const QLabel* l : form.findChildren<QLabel*>()) texts.insert(key(l), l->text());
    for (const QGroupBox* g : form.findChildren<QGroupBox*>()) texts.insert(key(g), g->title());
    return texts;
}

// A window in the state that shows every kind of text: linked, a read in progress, the curve
// titled by a reading, history records with a page.
void showEveryText(MainWindow& form) {
    form.status->showLinked(true);
    form.status->showReadProgress(3);
    form.showCurveView();
    form.curve->addReading(clampMeterModel().decodeReading(452, 0x12));
    form.history->addRecord(1, 452, 0x12);
    form.history->addRecord(2, 30, 0x6A);
    form.history->finishRead();
}

StoredRecords twoPages() {
    StoredRecords store;
    for (int slot = 1; slot <= 40; ++slot) store.put(slot, slot * 37, slot % 2 ? 0x12 : 0x6A);
    return store;
}

}  // namespace

class LanguageTest : public QObject {
    Q_OBJECT
  private:
    QTemporaryDir settingsDir_;

    static void keep(const QVariant& value) {
        QSettings settings(QStringLiteral("clampmeter"), QStringLiteral("clampmeter"));
        if (value.isValid()) {
            settings.setValue(QStringLiteral("language"), value);
        } else {
            settings.remove(QStringLiteral("language"));
        }
    }
    static QVariant kept() {
        return QSettings(QStringLiteral("clampmeter"), QStringLiteral("clampmeter"))
            .value(QStringLiteral("language"));
    }

  private Q_SLOTS:
    void initTestCase() {
        // The user's own settings are never read or written here.
        QStandardPaths::setTestModeEnabled(true);
        QVERIFY(settingsDir_.isValid());
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsDir_.path());
    }
    void init() { keep(QVariant()); }

    void chineseByDefaultWhateverTheLocale();
    void switchRetranslatesEveryCaptionAndBack();
    void messagesFollowTheLanguage();
    void textsShownBeforeTheSwitchFollowIt_data();
    void textsShownBeforeTheSwitchFollowIt();
    void qtOwnDialogsFollowTheLanguage();
    void keptChoiceAndRunOverride_data();
    void keptChoiceAndRunOverride();
    void languageMenuSwitchesAndShowsTheChoice();
    void captionsFitTheFixedLayout_data();
    void captionsFitTheFixedLayout();
    void savedListingAndPrintoutDoNotChangeWithTheLanguage();
};

void LanguageTest::chineseByDefaultWhateverTheLocale() {
    // The test runs under an English locale (see tests/CMakeLists.txt).
    QCOMPARE(QLocale::system().language(), QLocale::English);
    LanguageSwitcher languages;
    languages.start();
    QCOMPARE(languages.language(), Language::Chinese);
    MainWindow form(manualOptions());
    QCOMPARE(form.windowTitle(), QStringLiteral("电流表"));
    QVERIFY(!kept().isValid());  // starting keeps nothing
}

void LanguageTest::switchRetranslatesEveryCaptionAndBack() {
    LanguageSwitcher languages;
    languages.start();
    MainWindow form(manualOptions());
    showEveryText(form);
    const QMap<QString, QString> chinese = captions(form);
    const QString chineseTitle = form.curve->title();
    QVERIFY(chineseTitle.endsWith(QStringLiteral("A            Y:(单位)A        X:0.5S")));
    // The texts that come and go are on show too.
    for (const QLabel* label :
         {form.status->linkLabel, form.status->readStateLabel, form.status->readCountLabel}) {
        QVERIFY2(hasChinese(label->text()), qPrintable(label->objectName()));
    }

    languages.choose(Language::English);  // no event loop turn: the switch is complete on return
    const QMap<QString, QString> english = captions(form);
    QCOMPARE(english.keys(), chinese.keys());
    for (auto it = chinese.cbegin(); it != chinese.cend(); ++it) {
        const QString& now = english.value(it.key());
        QVERIFY2(!hasChinese(now), qPrintable(it.key() + ": " + now));
        if (hasChinese(it.value())) QVERIFY2(!now.isEmpty(), qPrintable(it.key()));
    }
    QCOMPARE(form.windowTitle(), QStringLiteral("Clamp Meter"));
    QCOMPARE(form.status->readCountLabel->text(), QStringLiteral("Read: 3"));
    QCOMPARE(form.status->linkLabel->text(), QStringLiteral("On"));
    // The curve's title keeps its layout; only the unit's caption changes.
    QCOMPARE(form.curve->title(), QStringLiteral("I = 4.52A            Y:(unit)A        X:0.5S"));
    // Texts set after the switch come in English too.
    form.status->showLinked(false);
    QCOMPARE(form.status->linkLabel->text(), QStringLiteral("Off"));
    form.status->showReadProgress(4);
    QCOMPARE(form.status->readCountLabel->text(), QStringLiteral("Read: 4"));
    // A window built while English is in effect starts in English.
    MainWindow second(manualOptions());
    QCOMPARE(second.historyButton->text(), QStringLiteral("His&tory"));

    languages.choose(Language::Chinese);
    form.status->showLinked(true);
    form.status->showReadProgress(3);
    QCOMPARE(captions(form), chinese);
    QCOMPARE(form.curve->title(), chineseTitle);
}

void LanguageTest::messagesFollowTheLanguage() {
    LanguageSwitcher languages;
    languages.start(Language::English);
    auto dialogs = std::make_shared<ScriptedDialogs>();
    MainWindow form(manualOptions(PortMap::empty(), dialogs));
    QTemporaryDir dir;
    const QString missing = dir.filePath(QStringLiteral("gone/listing.txt"));
    dialogs->saveFileName = missing;
    form.saveListing();
    dialogs->pdfOutputPath = dir.filePath(QStringLiteral("gone/listing.pdf"));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("QPainter::begin")));
    form.printListing();

    languages.choose(Language::Chinese);
    form.saveListing();

    QCOMPARE(dialogs->shownErrors.size(), 3);
    const auto& saveEn = dialogs->shownErrors.at(0);
    QCOMPARE(saveEn.title, QStringLiteral("Save"));
    QVERIFY2(saveEn.message.startsWith(QStringLiteral("Cannot save the file “%1”: ").arg(missing)),
             qPrintable(saveEn.message));
    QVERIFY2(!hasChinese(saveEn.message), qPrintable(saveEn.message));
    const auto& printEn = dialogs->shownErrors.at(1);
    QCOMPARE(printEn.title, QStringLiteral("Print"));
    QVERIFY2(printEn.message.startsWith(QStringLiteral("Cannot print to")),
             qPrintable(printEn.message));
    QVERIFY2(!hasChinese(printEn.message), qPrintable(printEn.message));
    const auto& saveZh = dialogs->shownErrors.at(2);
    QCOMPARE(saveZh.title, QStringLiteral("数据保存"));
    QVERIFY2(saveZh.message.startsWith(QStringLiteral("无法保存文件“%1”：").arg(missing)),
             qPrintable(saveZh.message));
}

// Texts put up before the switch that hold a file's name or a broker's reason: each is said again
// in the new language, nothing of the other left in it.
void LanguageTest::textsShownBeforeTheSwitchFollowIt_data() {
    QTest::addColumn<QString>("what");
    QTest::addColumn<QString>("english");  // empty: only free of Chinese
    QTest::newRow("the review's title") << "review"
                                        << "Reviewing: rec3.csv (120 rows)";
    QTest::newRow("the title while a recording is read") << "loading"
                                                         << "Reading the recording rec3.csv ...";
    QTest::newRow("a broker that cannot be reached") << "publishing"
                                                     << "";
}

void LanguageTest::textsShownBeforeTheSwitchFollowIt() {
    QFETCH(QString, what);
    QFETCH(QString, english);
    LanguageSwitcher languages;
    languages.start();
    auto dialogs = std::make_shared<ScriptedDialogs>();
    MainWindow form(manualOptions(PortMap::empty(), dialogs));
    const auto shown = [&] {
        return what == QLatin1String("publishing") ? form.menus->publishStateAction->text()
                                                   : form.trend->titleLabel->text();
    };
    const QString broker = QStringLiteral("mqtt://127.0.0.1:1");  // nothing listens there
    if (what == QLatin1String("review")) {
        RecordingReview review;
        review.rows = 120;
        form.trend->showReview(QStringLiteral("/records/rec3.csv"), std::move(review));
    } else if (what == QLatin1String("loading")) {
        form.trend->showLoading(QStringLiteral("/records/rec3.csv"));
    } else {
        PublishSettings settings;
        settings.enabled = true;
        settings.brokerUrl = broker;
        settings.topicPrefix = QStringLiteral("test/language");
        dialogs->publishAnswer = WindowDialogs::PublishAnswer{settings, std::nullopt};
        form.menus->publishAction->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(shown().contains(QStringLiteral("无法连接")), 30000);
    }
    // The broker's address is no word of either language.
    const QString chinese = shown().remove(broker);
    QVERIFY2(hasChinese(chinese), qPrintable(chinese));
    static const QRegularExpression latinWord(QStringLiteral("[A-Za-z]{3,}"));
    if (what == QLatin1String("publishing"))
        QVERIFY2(!chinese.contains(latinWord), qPrintable(chinese));

    languages.choose(Language::English);
    QVERIFY2(!hasChinese(shown()), qPrintable(shown()));
    if (!english.isEmpty()) QCOMPARE(shown(), english);
}

void LanguageTest::qtOwnDialogsFollowTheLanguage() {
    // The words of Qt's own message boxes, file and print dialogs.
    const auto cancel = [] { return QCoreApplication::translate("QPlatformTheme", "Cancel"); };
    const auto print = [] { return QCoreApplication::translate("QPrintDialog", "Print"); };
    LanguageSwitcher languages;
    languages.start();
    if (cancel() == QLatin1String("Cancel")) QSKIP("Qt's Chinese translations are not installed");
    QCOMPARE(cancel(), QStringLiteral("取消"));
    QVERIFY2(hasChinese(print()), qPrintable(print()));
    languages.choose(Language::English);
    QCOMPARE(cancel(), QStringLiteral("Cancel"));
    QCOMPARE(print(), QStringLiteral("Print"));
    languages.choose(Language::Chinese);
    QCOMPARE(cancel(), QStringLiteral("取消"));
}

void LanguageTest::keptChoiceAndRunOverride_data() {
    QTest::addColumn<QVariant>("keptBefore");  // invalid: nothing kept
    QTest::addColumn<QString>("forThisRun");   // "" = no --language
    QTest::addColumn<QString>("shown");
    QTest::newRow("nothing kept") << QVariant() << ""
                                  << "zh";
    QTest::newRow("English kept") << QVariant("en") << ""
                                  << "en";
    QTest::newRow("Chinese kept") << QVariant("zh") << ""
                                  << "zh";
    QTest::newRow("nonsense kept") << QVariant("klingon") << ""
                                   << "zh";
    QTest::newRow("--language en, Chinese kept") << QVariant("zh") << "en"
                                                 << "en";
    QTest::newRow("--language en, nothing kept") << QVariant() << "en"
                                                 << "en";
    QTest::newRow("--language zh, English kept") << QVariant("en") << "zh"
                                                 << "zh";
}

void LanguageTest::keptChoiceAndRunOverride() {
    QFETCH(QVariant, keptBefore);
    QFETCH(QString, forThisRun);
    QFETCH(QString, shown);
    keep(keptBefore);
    LanguageSwitcher languages;
    languages.start(languageFromCode(forThisRun));
    QCOMPARE(languageCode(languages.language()), shown);
    MainWindow form(manualOptions());
    QCOMPARE(form.windowTitle(), shown == "en" ? QStringLiteral("Clamp Meter") : "电流表");
    // Starting, whatever the command line said, leaves the kept choice exactly as it was.
    QCOMPARE(kept(), keptBefore);

    // A choice the user makes during the run is kept, --language or not.
    const Language other =
        languages.language() == Language::English ? Language::Chinese : Language::English;
    languages.choose(other);
    QCOMPARE(kept().toString(), languageCode(other));
    LanguageSwitcher nextStart;
    nextStart.start();
    QCOMPARE(nextStart.language(), other);
}

void LanguageTest::languageMenuSwitchesAndShowsTheChoice() {
    LanguageSwitcher languages;
    languages.start();
    MainWindow form(manualOptions());
    std::unique_ptr<QMenu> menu(languages.createLanguageMenu(&form));
    QCOMPARE(menu->title(), QStringLiteral("语言 / &Language"));
    const QList<QAction*> actions = menu->actions();
    QCOMPARE(actions.size(), 2);
    QAction* chinese = actions.at(0);
    QAction* english = actions.at(1);
    QCOMPARE(withoutMnemonic(chinese->text()), QStringLiteral("中文"));
    QCOMPARE(withoutMnemonic(english->text()), QStringLiteral("English"));
    QVERIFY(chinese->isChecked() && !english->isChecked());

    english->trigger();
    QCOMPARE(languages.language(), Language::English);
    QCOMPARE(form.realtimeButton->text(), QStringLiteral("&Live"));
    QVERIFY(english->isChecked() && !chinese->isChecked());
    QCOMPARE(kept().toString(), QStringLiteral("en"));
    // The menu reads the same in both languages, so the way back is always found.
    QCOMPARE(menu->title(), QStringLiteral("语言 / &Language"));
    QCOMPARE(withoutMnemonic(chinese->text()), QStringLiteral("中文"));

    // A switch made elsewhere moves the check mark.
    languages.choose(Language::Chinese);
    QVERIFY(chinese->isChecked() && !english->isChecked());
    QCOMPARE(form.realtimeButton->text(), QStringLiteral("实时电流"));
    english->trigger();
    chinese->trigger();
    QCOMPARE(kept().toString(), QStringLiteral("zh"));
}

void LanguageTest::captionsFitTheFixedLayout_data() {
    QTest::addColumn<QString>("language");
    QTest::addColumn<int>("recordsRead");
    // The Chinese count label clips its 组 from 100 records on: the label's own width, as
    // designed. The English one holds the largest read (201 records).
    QTest::newRow("Chinese") << "zh" << 99;
    QTest::newRow("English") << "en" << 201;
}

// No caption is wider than its control, and no two captions of one frame overlap: the places and
// sizes are fixed, so a long word would be clipped or run into its neighbour.
void LanguageTest::captionsFitTheFixedLayout() {
    QFETCH(QString, language);
    QFETCH(int, recordsRead);
    LanguageSwitcher languages;
    languages.start(languageFromCode(language));
    MainWindow form(manualOptions());
    form.showHistoryView();  // each view takes its full size when first shown
    form.showCurveView();
    form.showRealtimeView();
    form.status->showLinked(false);  // the longer of the two words
    form.status->showReadProgress(recordsRead);
    form.resize(TwipPlacement::toPixelsX(&form, MainWindow::kOuterWidth),
                TwipPlacement::toPixelsY(&form, MainWindow::kOuterHeight));

    struct Placed {
        QString name;
        QWidget* widget;
        QRect text;  // where the caption's ink goes, in the parent's coordinates
    };
    QList<Placed> placed;
    for (QLabel* label : form.findChildren<QLabel*>()) {
        if (label->text().isEmpty()) continue;
        if (form.trend->isAncestorOf(label)) continue;  // laid out by its own layout, not in twips
        if (form.analysis->isAncestorOf(label)) continue;  // so is the analysis view
        const int width = label->fontMetrics().horizontalAdvance(label->text());
        QVERIFY2(width <= label->contentsRect().width(),
                 qPrintable(QStringLiteral("%1 '%2': %3 px in %4 px")
                                .arg(label->objectName(), label->text())
                                .arg(width)
                                .arg(label->contentsRect().width())));
        placed.append(
            {label->objectName(), label, QRect(label->pos(), QSize(width, label->height()))});
    }
    for (QAbstractButton* button : form.findChildren<QAbstractButton*>()) {
        if (form.trend->isAncestorOf(button)) continue;  // laid out by its own layout
        const QString shown = withoutMnemonic(button->text());
        const int margin = button->style()->pixelMetric(QStyle::PM_ButtonMargin, nullptr, button);
        const int width = button->fontMetrics().horizontalAdvance(shown) + 2 * margin;
        QVERIFY2(width <= button->width(), qPrintable(QStringLiteral("%1 '%2': %3 px in %4 px")
                                                          .arg(button->objectName(), shown)
                                                          .arg(width)
                                                          .arg(button->width())));
    }
    for (QGroupBox* frame : form.findChildren<QGroupBox*>()) {
        // The style indents the title a little from the frame's left edge.
        const int width = frame->fontMetrics().horizontalAdvance(frame->title());
        QVERIFY2(width + 16 <= frame->width(), qPrintable(frame->title()));
    }
    for (qsizetype i = 0; i < placed.size(); ++i) {
        for (qsizetype j = i + 1; j < placed.size(); ++j) {
            const Placed& a = placed.at(i);
            const Placed& b = placed.at(j);
            if (a.widget->parentWidget() != b.widget->parentWidget()) continue;
            QVERIFY2(!a.text.intersects(b.text), qPrintable(a.name + " / " + b.name));
        }
    }
}

void LanguageTest::savedListingAndPrintoutDoNotChangeWithTheLanguage() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    LanguageSwitcher languages;
    languages.start();
    auto dialogs = std::make_shared<ScriptedDialogs>();
    MainWindow form(manualOptions(PortMap::empty(), dialogs));
    form.showHistoryView();
    const StoredRecords store = twoPages();
    for (int slot = 1; slot <= 40; ++slot) {
        form.history->addRecord(slot, store.values[std::size_t(slot)],
                                store.flags[std::size_t(slot)]);
    }
    form.history->finishRead();

    const auto output = [&](const QString& language) {
        dialogs->saveFileName = dir.filePath(language + QStringLiteral(".txt"));
        dialogs->pdfOutputPath = dir.filePath(language + QStringLiteral(".pdf"));
        form.saveListing();
        form.printListing();
        return std::make_pair(readFileBytes(*dialogs->saveFileName),
                              pdfText(*dialogs->pdfOutputPath));
    };
    const auto [savedZh, printedZh] = output(QStringLiteral("zh"));
    const QString pageZh = form.history->pageText();
    languages.choose(Language::English);
    const auto [savedEn, printedEn] = output(QStringLiteral("en"));

    QVERIFY(dialogs->shownErrors.isEmpty());
    QCOMPARE(savedEn, encodeAnsi(*fullListingText(store) + QStringLiteral("\r\n")));
    QCOMPARE(savedEn, savedZh);
    QVERIFY2(!printedZh.isEmpty(), "pdftotext did not run (poppler-utils)");
    QVERIFY(printedZh.contains(QStringLiteral("数组:40")));
    QCOMPARE(printedEn, printedZh);
    QCOMPARE(form.history->pageText(), pageZh);
}

QTEST_MAIN(LanguageTest)
#include "test_language.moc"
