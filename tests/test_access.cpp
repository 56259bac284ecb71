// The window from the keyboard and through a screen reader: Enter, Space and the mnemonics press
// buttons, Tab walks a sensible order, the focus frame rings the focused control, and the readout,
// lamp, page and buttons tell a screen reader what they show, in the window's language.

#include "test_support.h"

#include "readout_text.h"
#include "ui/accessibility.h"
#include "ui/language.h"

#include <QAccessible>
#include <QFocusFrame>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

namespace {

QByteArray liveFrame(int count, int status) {
    QByteArray frame = QByteArray::fromHex("AAF3050000000000000D");
    frame[3] = char(count >> 8);
    frame[4] = char(count & 0xFF);
    frame[5] = char(status);
    return frame;
}

void handle(MainWindow& form, const QByteArray& frame) {
    deliver(form, frame);
    form.link().state.requestTick = 0;
    form.link().processFrame();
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
    QCOMPARE(readout->text(QAccessible::Name), QStringLiteral("0.00 mA AC"));  // start-up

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
    languages.choose(Language::Chinese);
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

    form.showCurveView();
    handle(form, liveFrame(452, 0x12));
    QCOMPARE(accessibleText(form.curve, QAccessible::Name), form.curve->title());

    languages.choose(Language::English);
    QCOMPARE(accessibleText(form.status->linkLamp, QAccessible::Name),
             QStringLiteral("Link lamp: linked to the meter"));
    QCOMPARE(accessibleText(form.history->pageBox, QAccessible::Name),
             QStringLiteral("Records 35 to 68"));
    QCOMPARE(accessibleText(form.curve, QAccessible::Name),
             QStringLiteral("I = 4.52A            Y:(unit)A        X:0.5S"));
}

QTEST_MAIN(AccessTest)
#include "test_access.moc"
