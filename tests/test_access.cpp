// The window from the keyboard and through a screen reader: Enter, Space and the mnemonics press
// buttons, Tab walks a sensible order, the focus frame rings the focused control, and the readout,
// lamp, page and buttons tell a screen reader what they show, in the window's language.

#include "frames_support.h"
#include "test_support.h"

#include "readout_text.h"
#include "ui/accessibility.h"
#include "ui/language.h"
#include "ui/main_menu_bar.h"

#include <QAccessible>
#include <QFocusFrame>
#include <QMenu>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

namespace {

void handle(MainWindow& form, const QByteArray& frame) {
    handOver(form, frame);
}

// The end of a read: delete, save and print become enabled.
void finishRead(MainWindow& form) {
    for (int slot = 1; slot <= 40; ++slot) form.history->addRecord(slot, slot, 0x11);
    handle(form, QByteArray::fromHex("AAF1050000400000000D"));
}

QString accessibleText(QObject* object, QAccessible::Text text) {
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(object);
    return iface ? iface->text(text) : QStringLiteral("<no interface>");
}

// Counts the shortcut events a widget receives.
class ShortcutCounter : public QObject {
  public:
    int shortcuts = 0;

  protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Shortcut) ++shortcuts;
        return false;
    }
};

// Every object under `root` that a screen reader is offered: not marked invisible, nor under
// something that is.
void collectShown(QAccessibleInterface* root, QList<QAccessibleInterface*>& shown) {
    for (int i = 0; i < root->childCount(); ++i) {
        QAccessibleInterface* child = root->child(i);
        if (!child || child->state().invisible) continue;
        shown << child;
        collectShown(child, shown);
    }
}

// A shown, active window whose focus and shortcuts behave as on a desktop.
bool showActive(MainWindow& form) {
    form.show();
    form.activateWindow();
    return QTest::qWaitForWindowActive(&form);
}

}  // namespace

class AccessTest : public QObject {
    Q_OBJECT
  private:
    QTemporaryDir settingsDir_;

  private Q_SLOTS:
    void initTestCase() {
        QStandardPaths::setTestModeEnabled(true);
        QVERIFY(settingsDir_.isValid());
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsDir_.path());
    }

    void enterAndSpacePressTheFocusedButton_data();
    void enterAndSpacePressTheFocusedButton();
    void heldOrDisabledButtonsAreNotPressedAgain();
    void mnemonicsPressButtonsInBothLanguages_data();
    void mnemonicsPressButtonsInBothLanguages();
    void tabWalksButtonsPageAndPaging();
    void focusFrameRingsTheFocusedControl();

    void captionWithoutMnemonic_data();
    void captionWithoutMnemonic();
    void everyButtonHasAnAccessibleName();
    void readoutSaysWhatItShows();
    void lampPageAndCurveAreNamed();
    void statusFrameOffersOnlyWhatItSays();
    void echoedFramesAreNotAnnounced();
    void viewKeysTakeTheFocusFrameAlong_data();
    void viewKeysTakeTheFocusFrameAlong();
    void everyEnglishMenuEntryHasItsOwnKey();
};

void AccessTest::enterAndSpacePressTheFocusedButton_data() {
    QTest::addColumn<int>("key");
    QTest::newRow("Return") << int(Qt::Key_Return);
    QTest::newRow("keypad Enter") << int(Qt::Key_Enter);
    QTest::newRow("Space") << int(Qt::Key_Space);
}

void AccessTest::enterAndSpacePressTheFocusedButton() {
    QFETCH(int, key);
    MainWindow form(manualOptions());
    QVERIFY(showActive(form));
    form.historyButton->setFocus(Qt::TabFocusReason);
    const Qt::KeyboardModifiers modifiers =
        key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier;
    QTest::keyClick(form.historyButton, Qt::Key(key), modifiers);
    QVERIFY(!form.history->isHidden());
    // The paging buttons too: page 2 and back.
    finishRead(form);
    form.history->nextButton->setFocus(Qt::TabFocusReason);
    QTest::keyClick(form.history->nextButton, Qt::Key(key), modifiers);
    QCOMPARE(form.history->pageStart(), 35);
    QTest::keyClick(form.history->previousButton, Qt::Key(key), modifiers);
    QCOMPARE(form.history->pageStart(), 1);
}

void AccessTest::heldOrDisabledButtonsAreNotPressedAgain() {
    MainWindow form(manualOptions());
    QVERIFY(showActive(form));
    form.showHistoryView();
    finishRead(form);
    // A held Enter: one press, however long the key repeats.
    form.history->nextButton->setFocus(Qt::TabFocusReason);
    QTest::keyClick(form.history->nextButton, Qt::Key_Return);
    for (int i = 0; i < 3; ++i) {
        QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QString(), true);
        QCoreApplication::sendEvent(form.history->nextButton, &repeat);
    }
    QCOMPARE(form.history->pageStart(), 35);
    // Enter with a modifier is left to whoever wants it.
    QTest::keyClick(form.history->nextButton, Qt::Key_Return, Qt::ControlModifier);
    QCOMPARE(form.history->pageStart(), 35);
    // A disabled button stays unpressed.
    form.showRealtimeView();
    QVERIFY(!form.deleteButton->isEnabled());
    QTest::keyClick(form.deleteButton, Qt::Key_Return);
    QCOMPARE(form.history->records().recordCount(), 40);
}

void AccessTest::mnemonicsPressButtonsInBothLanguages_data() {
    QTest::addColumn<QString>("language");
    QTest::newRow("Chinese") << "zh";
    QTest::newRow("English") << "en";
}

void AccessTest::mnemonicsPressButtonsInBothLanguages() {
    QFETCH(QString, language);
    LanguageSwitcher languages;
    languages.start(languageFromCode(language));
    auto dialogs = std::make_shared<ScriptedDialogs>();
    MainWindow form(manualOptions(PortMap::empty(), dialogs));
    QVERIFY(showActive(form));
    // A mnemonic presses its button as a click shown for a moment: wait for the click.
    const auto alt = [&form](Qt::Key key) { QTest::keyClick(&form, key, Qt::AltModifier); };

    alt(Qt::Key_C);
    QTRY_VERIFY(!form.curve->isHidden());
    alt(Qt::Key_T);
    QTRY_VERIFY(!form.history->isHidden());
    finishRead(form);
    alt(Qt::Key_N);
    QTRY_COMPARE(form.history->pageStart(), 35);
    alt(Qt::Key_E);
    QTRY_COMPARE(form.history->pageStart(), 1);
    alt(Qt::Key_S);
    QTRY_COMPARE(dialogs->saveFileQuestions, 1);
    dialogs->printerAccepted = false;
    alt(Qt::Key_P);
    QTRY_COMPARE(dialogs->printerQuestions, 1);
    alt(Qt::Key_D);
    QTRY_COMPARE(form.history->records().recordCount(), 0);
    alt(Qt::Key_L);
    QTRY_VERIFY(!form.readout->isHidden());
    // The paging keys belong to the history view: hidden, its buttons take no key (the shortcut
    // itself is delivered at once; only the click is shown for a moment).
    QVERIFY(!form.history->nextButton->isVisible());
    // In English the caption's mnemonic sends the button a shortcut event; in Chinese (captions
    // without a mnemonic) the window's own Alt shortcut clicks it.
    ShortcutCounter counter;
    form.history->nextButton->installEventFilter(&counter);
    QSignalSpy clicks(form.history->nextButton, &QAbstractButton::clicked);
    alt(Qt::Key_N);
    QCOMPARE(counter.shortcuts + int(clicks.count()), 0);
    form.showHistoryView();
    alt(Qt::Key_N);
    QCOMPARE(counter.shortcuts + int(clicks.count()), 1);
}

void AccessTest::tabWalksButtonsPageAndPaging() {
    MainWindow form(manualOptions());
    QVERIFY(showActive(form));
    form.showHistoryView();
    finishRead(form);
    form.realtimeButton->setFocus(Qt::TabFocusReason);
    QStringList walked{QApplication::focusWidget()->objectName()};
    for (int i = 0; i < 9; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        walked << QApplication::focusWidget()->objectName();
    }
    // The disabled about button and the hidden curve are passed over; the walk goes round.
    QCOMPARE(walked, (QStringList{"realtimeButton", "curveButton", "historyButton", "deleteButton",
                                  "saveButton", "printButton", "pageBox", "previousPageButton",
                                  "nextPageButton", "realtimeButton"}));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    QCOMPARE(QApplication::focusWidget(), form.history->nextButton);
    // The curve comes last when it shows.
    form.showCurveView();  // the output buttons are disabled here, the history page hidden
    form.historyButton->setFocus(Qt::TabFocusReason);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), form.curve);
}

void AccessTest::focusFrameRingsTheFocusedControl() {
    MainWindow form(manualOptions());
    auto* frame = form.findChild<QFocusFrame*>(QStringLiteral("focusFrame"));
    QVERIFY(frame);
    QVERIFY(frame->isHidden());  // a frame around nothing would show as a black box
    QVERIFY(showActive(form));
    if (QWidget* focused = QApplication::focusWidget()) focused->clearFocus();
    QVERIFY(frame->isHidden());

    form.curveButton->setFocus(Qt::TabFocusReason);
    QVERIFY(frame->isVisible());
    const QRect button = form.curveButton->geometry();
    QCOMPARE(frame->parentWidget(), form.curveButton->parentWidget());
    QCOMPARE(frame->geometry(), button.adjusted(-2, -2, 2, 2));
    // A solid ring in the text colour, 2 px wide, on every side; the button's face stays as it was.
    const QImage picture = form.optionsFrame->grab().toImage();
    const QColor ink = form.palette().color(QPalette::WindowText);
    const QPoint centre = button.center();
    for (const QPoint& p :
         {QPoint(button.left() - 1, centre.y()), QPoint(button.left() - 2, centre.y()),
          QPoint(button.right() + 1, centre.y()), QPoint(button.right() + 2, centre.y()),
          QPoint(centre.x(), button.top() - 1), QPoint(centre.x(), button.bottom() + 2)}) {
        QCOMPARE(picture.pixelColor(p), ink);
    }
    QVERIFY(picture.pixelColor(button.left() + 6, button.top() + 6) != ink);

    // It follows the focus into another frame and leaves with it.
    form.showHistoryView();
    form.history->pageBox->setFocus(Qt::TabFocusReason);
    QCOMPARE(frame->parentWidget(), form.history);
    QCOMPARE(frame->geometry(), form.history->pageBox->geometry().adjusted(-2, -2, 2, 2));
    form.history->pageBox->clearFocus();
    QVERIFY(frame->isHidden());
}

void AccessTest::captionWithoutMnemonic_data() {
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("name");
    QTest::newRow("Chinese form") << "实时电流(&L)"
                                  << "实时电流";
    QTest::newRow("letter in the word") << "Pr&ev page"
                                        << "Prev page";
    QTest::newRow("first letter") << "&Live"
                                  << "Live";
    QTest::newRow("no mnemonic") << "关于我们"
                                 << "关于我们";
    QTest::newRow("a real ampersand") << "A && B"
                                      << "A & B";
    QTest::newRow("brackets not at the end") << "(&A) x"
                                             << "(A) x";
    QTest::newRow("empty") << ""
                           << "";
}

void AccessTest::captionWithoutMnemonic() {
    QFETCH(QString, caption);
    QFETCH(QString, name);
    QCOMPARE(withoutMnemonic(caption), name);
}

void AccessTest::everyButtonHasAnAccessibleName() {
    LanguageSwitcher languages;
    languages.start();
    MainWindow form(manualOptions());
    for (const Language language : {Language::Chinese, Language::English}) {
        languages.choose(language);
        const QList<QAbstractButton*> buttons = form.findChildren<QAbstractButton*>();
        QVERIFY(buttons.size() >= 9);
        for (QAbstractButton* button : buttons) {
            if (button->objectName().startsWith(QLatin1String("qt_"))) continue;  // Qt's own
            const QString name = accessibleText(button, QAccessible::Name);
            QCOMPARE(name, withoutMnemonic(button->text()));
            QVERIFY2(!name.isEmpty() && !name.contains('&') && !name.contains('('),
                     qPrintable(button->objectName() + ": " + name));
        }
    }
    QCOMPARE(accessibleText(form.realtimeButton, QAccessible::Name), QStringLiteral("Live"));
    languages.choose(Language::Chinese);
}

void AccessTest::readoutSaysWhatItShows() {
    LanguageSwitcher languages;
    languages.start();
    MainWindow form(manualOptions());
    QAccessibleInterface* readout = QAccessible::queryAccessibleInterface(form.readout);
    QVERIFY(readout);
    QCOMPARE(readout->role(), QAccessible::StaticText);
    QCOMPARE(readout->childCount(), 0);  // not 35 nameless boxes
    // Before a meter links the readout shows 0, as the window always has; no meter said it.
    QCOMPARE(readoutText(form), QStringLiteral(" 0.00"));
    QCOMPARE(readout->text(QAccessible::Name), QStringLiteral("无读数"));

    handle(form, liveFrame(452, 0x12));
    QCOMPARE(readoutText(form), QStringLiteral(" 4.52"));
    QCOMPARE(readout->text(QAccessible::Name), QStringLiteral("4.52 A AC"));
    QCOMPARE(readout->text(QAccessible::Value), QStringLiteral("4.52 A AC"));
    QCOMPARE(readout->text(QAccessible::Description), QStringLiteral("实时电流值"));
    handle(form, liveFrame(10000, 0x11));
    QCOMPARE(form.readout->accessibleName(), QStringLiteral("过载"));

    // The language changes the words at once, without waiting for the next reading.
    languages.choose(Language::English);
    QCOMPARE(form.readout->accessibleName(), QStringLiteral("overload"));
    QCOMPARE(readout->text(QAccessible::Description), QStringLiteral("Live current"));
    handle(form, liveFrame(65535, 0x22));
    QCOMPARE(form.readout->accessibleName(), QStringLiteral("out of range"));
    handle(form, liveFrame(30, 0x6A));
    QCOMPARE(form.readout->accessibleName(), QStringLiteral("-0.30 mA DC"));
    // Opening the live view again shows 0 until the next reading: not a reading either.
    form.showRealtimeView();
    QCOMPARE(form.readout->accessibleName(), QStringLiteral("no reading"));
    languages.choose(Language::Chinese);
    QCOMPARE(form.readout->accessibleName(), QStringLiteral("无读数"));
    handle(form, liveFrame(30, 0x6A));
    QCOMPARE(form.readout->accessibleName(), QStringLiteral("-0.30 mA DC"));
}

void AccessTest::lampPageAndCurveAreNamed() {
    LanguageSwitcher languages;
    languages.start();
    MainWindow form(manualOptions());
    QCOMPARE(accessibleText(form.status->linkLamp, QAccessible::Name),
             QStringLiteral("连接指示灯：正在查找电表"));
    handle(form, QByteArray::fromHex("AAF0051200000000000D"));
    QVERIFY(form.status->showsLinked());
    QCOMPARE(accessibleText(form.status->linkLamp, QAccessible::Name),
             QStringLiteral("连接指示灯：已连接"));

    form.showHistoryView();
    finishRead(form);
    form.history->nextPage();
    QCOMPARE(accessibleText(form.history->pageBox, QAccessible::Name),
             QStringLiteral("记录 35 至 68"));
    // The page's text is there to be read, line by line.
    const QString page = accessibleText(form.history->pageBox, QAccessible::Value);
    QVERIFY2(page.contains(QStringLiteral("数组:35")) && page.contains(QStringLiteral("数组:40")),
             qPrintable(page));

    // The curve says what it is; its description is the newest value, once there is one (the
    // title it opens with states none).
    form.showCurveView();
    QCOMPARE(accessibleText(form.curve, QAccessible::Name), QStringLiteral("电流曲线"));
    QCOMPARE(accessibleText(form.curve, QAccessible::Description), QStringLiteral("无读数"));
    handle(form, liveFrame(452, 0x12));
    QCOMPARE(accessibleText(form.curve, QAccessible::Name), QStringLiteral("电流曲线"));
    QCOMPARE(accessibleText(form.curve, QAccessible::Description),
             form.curve->title().simplified());

    languages.choose(Language::English);
    QCOMPARE(accessibleText(form.status->linkLamp, QAccessible::Name),
             QStringLiteral("Link lamp: linked to the meter"));
    QCOMPARE(accessibleText(form.history->pageBox, QAccessible::Name),
             QStringLiteral("Records 35 to 68"));
    QCOMPARE(accessibleText(form.curve, QAccessible::Name), QStringLiteral("Current curve"));
    QCOMPARE(accessibleText(form.curve, QAccessible::Description),
             QStringLiteral("I = 4.52A Y:(unit)A X:0.5S"));
}

void AccessTest::statusFrameOffersOnlyWhatItSays() {
    LanguageSwitcher languages;
    languages.start(Language::English);
    MainWindow form(manualOptions());
    QVERIFY(showActive(form));
    QAccessibleInterface* window = QAccessible::queryAccessibleInterface(&form);
    QVERIFY(window);
    const auto shownNames = [window] {
        QList<QAccessibleInterface*> shown;
        collectShown(window, shown);
        QStringList names;
        for (QAccessibleInterface* iface : shown) {
            if (iface->role() == QAccessible::StaticText || iface->role() == QAccessible::Button)
                names << iface->text(QAccessible::Name);
        }
        return names;
    };
    // Every text and button offered has a name of its own: no empty label borrows the frame's
    // caption, and the about button that lies hidden under Print is not offered at all.
    QStringList names = shownNames();
    QVERIFY2(!names.contains(QString()), qPrintable(names.join(" | ")));
    QCOMPARE(names.count(QStringLiteral("Status")), 0);
    QVERIFY2(!names.contains(withoutMnemonic(form.aboutButton->text())),
             qPrintable(names.join(" | ")));
    QVERIFY(names.contains(QStringLiteral("Link:")));

    // A label that comes to say something is offered, by its words, and leaves when it is empty.
    form.status->showReadProgress(3);
    names = shownNames();
    QVERIFY2(names.contains(form.status->readStateLabel->text()), qPrintable(names.join(" | ")));
    QVERIFY2(names.contains(form.status->readCountLabel->text()), qPrintable(names.join(" | ")));
    form.status->clearReadState();
    QVERIFY(!shownNames().contains(QString()));
    languages.choose(Language::Chinese);
}

void AccessTest::echoedFramesAreNotAnnounced() {
    LanguageSwitcher languages;
    languages.start(Language::Chinese);
    MainWindow form(manualOptions());
    // The echo changes with every frame; its name does not, so a screen reader is not told of a
    // new frame twice a second (a label announces a change of name, and an unnamed label's name
    // is its text). The frame stays readable as its value.
    handle(form, liveFrame(452, 0x12));
    const QString firstEcho = form.status->echoLabel->text();
    QCOMPARE(accessibleText(form.status->echoLabel, QAccessible::Name),
             QStringLiteral("收到的数据帧"));
    QCOMPARE(accessibleText(form.status->echoLabel, QAccessible::Value), firstEcho);
    handle(form, liveFrame(453, 0x12));
    QVERIFY(form.status->echoLabel->text() != firstEcho);
    QCOMPARE(form.status->echoLabel->accessibleName(), QStringLiteral("收到的数据帧"));
    QCOMPARE(accessibleText(form.status->echoLabel, QAccessible::Value),
             form.status->echoLabel->text());
    languages.choose(Language::English);
    QCOMPARE(accessibleText(form.status->echoLabel, QAccessible::Name),
             QStringLiteral("Frame received"));
    languages.choose(Language::Chinese);
}

void AccessTest::viewKeysTakeTheFocusFrameAlong_data() {
    QTest::addColumn<QString>("language");
    QTest::newRow("Chinese") << "zh";
    QTest::newRow("English") << "en";
}

void AccessTest::viewKeysTakeTheFocusFrameAlong() {
    QFETCH(QString, language);
    LanguageSwitcher languages;
    languages.start(languageFromCode(language));
    MainWindow form(manualOptions());
    QVERIFY(showActive(form));
    auto* frame = form.findChild<QFocusFrame*>(QStringLiteral("focusFrame"));
    QVERIFY(frame);
    form.realtimeButton->setFocus(Qt::TabFocusReason);
    QCOMPARE(frame->geometry(), form.realtimeButton->geometry().adjusted(-2, -2, 2, 2));
    for (const auto& [key, button] :
         {std::pair{Qt::Key_T, form.historyButton}, std::pair{Qt::Key_C, form.curveButton},
          std::pair{Qt::Key_L, form.realtimeButton}}) {
        QTest::keyClick(&form, key, Qt::AltModifier);
        QTRY_COMPARE(QApplication::focusWidget(), button);
        QVERIFY(frame->isVisible());
        QCOMPARE(frame->geometry(), button->geometry().adjusted(-2, -2, 2, 2));
    }
    languages.choose(Language::Chinese);
}

void AccessTest::everyEnglishMenuEntryHasItsOwnKey() {
    LanguageSwitcher languages;
    languages.start(Language::English);
    MainWindow form(manualOptions());
    for (QMenu* menu : {form.menus->fileMenu, form.menus->recordMenu, form.menus->viewMenu,
                        form.menus->helpMenu}) {
        QVERIFY(!QKeySequence::mnemonic(menu->title()).isEmpty());
        QSet<QKeySequence> keys;
        for (QAction* action : menu->actions()) {
            if (action->isSeparator()) continue;
            const QKeySequence key = QKeySequence::mnemonic(action->text());
            QVERIFY2(!key.isEmpty(), qPrintable(menu->title() + " > " + action->text()));
            QVERIFY2(!keys.contains(key), qPrintable(menu->title() + " > " + action->text()));
            keys.insert(key);
        }
    }
    languages.choose(Language::Chinese);
}

QTEST_MAIN(AccessTest)
#include "test_access.moc"
