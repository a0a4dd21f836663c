// Every operator window at its minimum size, filled with the longest texts its parts take: every
// control inside its window, none cut or overlapping another, and nothing elided without its
// whole text as help.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QBuffer>
#include <QComboBox>
#include <QLabel>
#include <QLayout>
#include <QMainWindow>
#include <QScrollArea>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QToolButton>

#include "OperatorRig.h"
#include "follow/SeratoPlaybackMeasurement.h"
#include "operator/ConsoleView.h"
#include "operator/LineLimitedText.h"
#include "operator/OperatorBlocks.h"
#include "operator/SelectableText.h"
#include "output/ProgrammeWindowPresentation.h"
#include "platform/update/UpdateBackEnd.h"
#include "workspace/AppUpdater.h"

namespace glowmark {
namespace {

// ---- what counts as a fault -------------------------------------------------------------------

QString describe(const QWidget* w) {
  // Later casts override earlier ones, and the accessible name remains for a widget of none of
  // these kinds.
  QString text = w->accessibleName();
  if (const auto* button = qobject_cast<const QAbstractButton*>(w)) text = button->text();
  if (const auto* label = qobject_cast<const QLabel*>(w)) text = label->text();
  if (const auto* combo = qobject_cast<const QComboBox*>(w)) text = combo->currentText();
  if (const auto* limited = qobject_cast<const LineLimitedText*>(w)) text = limited->text();
  if (const auto* selectable = qobject_cast<const SelectableText*>(w)) text = selectable->text();
  // Cut to 48 characters so that a failure listing many long texts stays readable.
  return QStringLiteral("%1 “%2”").arg(QString::fromLatin1(w->metaObject()->className()), text.left(48));
}

// Looks for a scroll area among the parents, stopping at the window. It starts above the widget,
// so a scroll area does not count as scrolling itself and must still fit.
bool scrolls(const QWidget* w, const QWidget* window) {
  for (const QWidget* p = w->parentWidget(); p && p != window; p = p->parentWidget())
    if (qobject_cast<const QScrollArea*>(p)) return true;
  return false;
}

// The width the style wants for the current choice with its frame and arrow. The combo's own size
// hint may reflect its other entries, which would report a fault for text that is not on screen.
int comboNeeds(const QComboBox* combo) {
  QStyleOptionComboBox option;
  option.initFrom(combo);
  const QSize text(combo->fontMetrics().horizontalAdvance(combo->currentText()),
                   combo->fontMetrics().height());
  return combo->style()->sizeFromContents(QStyle::CT_ComboBox, &option, text, combo).width();
}

// The widgets a widget's layout places side by side or one under the other.
QList<QWidget*> laidOut(QWidget* owner, const QWidget* window) {
  QList<QWidget*> laid;
  // Follows nested layouts but not the layouts of child widgets, which faults() reaches when it
  // visits those widgets. It is a std::function because it calls itself.
  std::function<void(QLayout*)> walk = [&](QLayout* layout) {
    for (int i = 0; i < layout->count(); ++i) {
      QLayoutItem* item = layout->itemAt(i);
      // Spacers and nested layouts have no widget, and hidden widgets take no room, so both are
      // passed over.
      if (QWidget* w = item->widget(); w && w->isVisibleTo(window)) laid.append(w);
      if (item->layout()) walk(item->layout());
    }
  };
  if (owner->layout()) walk(owner->layout());
  return laid;
}

// Returns one line per fault, each starting with its kind; an empty list means the window passed.
// Widgets at every depth are visited, and one widget can add several lines.
QStringList faults(QWidget* window) {
  QStringList out;
  const QRect bounds = window->rect();
  for (QWidget* w : window->findChildren<QWidget*>()) {
    // Visibility is judged relative to the window, and pop-ups with a window of their own are left
    // out because their positions do not relate to this one.
    if (!w->isVisibleTo(window) || w->isWindow()) continue;
    const QRect at(w->mapTo(window, QPoint(0, 0)), w->size());
    // Sideways overflow counts even inside a scroll area; only vertical overflow is excused there.
    // QRect's right edge is the last pixel inside: in a window 200 wide it is 199, so a control at
    // 150 with width 80 ends at 229 and is reported as 150…230 of 200.
    if (at.left() < 0 || at.right() > bounds.right() ||
        (!scrolls(w, window) && (at.top() < 0 || at.bottom() > bounds.bottom())))
      out << QStringLiteral("past its window (%1…%2 of %3): %4")
                 .arg(at.left())
                 .arg(at.right() + 1)
                 .arg(bounds.width())
                 .arg(describe(w));
    if (const auto* button = qobject_cast<QAbstractButton*>(w);
        button && !button->text().isEmpty() && button->width() < button->sizeHint().width())
      out << QStringLiteral("cut (%1 < %2): %3")
                 .arg(button->width())
                 .arg(button->sizeHint().width())
                 .arg(describe(w));
    if (const auto* label = qobject_cast<QLabel*>(w); label && !label->text().isEmpty()) {
      // An unwrapped label loses text when it is too narrow. A wrapped one can be narrow as long
      // as it is tall enough for its lines, so it is measured by height at its present width.
      if (!label->wordWrap() && label->width() < label->sizeHint().width())
        out << QStringLiteral("cut (%1 < %2): %3")
                   .arg(label->width())
                   .arg(label->sizeHint().width())
                   .arg(describe(w));
      if (label->wordWrap() && label->height() < label->heightForWidth(label->width()))
        out << QStringLiteral("lines cut: %1").arg(describe(w));
    }
    if (const auto* text = qobject_cast<SelectableText*>(w);
        text && text->height() < text->heightForWidth(text->width()))
      out << QStringLiteral("lines cut: %1").arg(describe(w));
    // Eliding is accepted when the tooltip holds the whole current text, so a stale or shortened
    // tooltip still counts as a fault.
    if (const auto* combo = qobject_cast<QComboBox*>(w);
        combo && combo->width() < comboNeeds(combo) && combo->toolTip() != combo->currentText())
      out << QStringLiteral("elided without help: %1").arg(describe(w));
    // The shown lines are joined with spaces and compared with the text after its whitespace is
    // collapsed, so a line break alone is not mistaken for elision.
    if (const auto* limited = qobject_cast<LineLimitedText*>(w);
        limited && limited->shownLines().join(QLatin1Char(' ')) != limited->text().simplified() &&
        limited->toolTip() != limited->text())
      out << QStringLiteral("elided without help: %1").arg(describe(w));
    const QList<QWidget*> laid = laidOut(w, window);
    // Each pair is compared once. The widgets of one layout share a parent, so their geometries
    // use the same coordinates, and neighbours that merely touch do not intersect.
    for (qsizetype i = 0; i < laid.size(); ++i)
      for (qsizetype j = i + 1; j < laid.size(); ++j)
        if (laid[i]->geometry().intersects(laid[j]->geometry()))
          out << QStringLiteral("overlap: %1 and %2").arg(describe(laid[i]), describe(laid[j]));
  }
  return out;
}

// Repeated because one layout pass can change a child's minimum and post a new request to its
// parent. Several rounds let such a change travel outward before anything is measured.
void settle(QWidget* window) {
  for (int i = 0; i < 4; ++i) {
    QApplication::sendPostedEvents();
    QApplication::processEvents();
    if (window->layout()) window->layout()->activate();
  }
}

// Shown at its minimum size with every group open; answers that size.
QSize atMinimum(QWidget* window) {
  // Groups are opened before the window is measured, so their contents take part in its minimum
  // size.
  for (DisclosureGroup* group : window->findChildren<DisclosureGroup*>()) group->setExpanded(true);
  window->show();
  settle(window);
  // The minimum is read after settling, since it depends on layouts that have just run. The second
  // settle lets the contents adapt to the smaller size.
  window->resize(window->minimumSize());
  settle(window);
  return window->size();
}

// ---- the checks catch what they are for -------------------------------------------------------

TEST(MinimumSizeRules, CatchACutLabelAnElidedChoiceWithoutHelpAndAControlPastItsWindow) {
  // Each case builds one widget with exactly one fault and names the start of the message it must
  // cause. This guards against checks that pass because they detect nothing.
  const struct {
    const char* name;
    std::function<void(QWidget&)> make;
    const char* fault;
  } cases[] = {
      {"a label narrower than its text",
       [](QWidget& w) {
         auto* label = new QLabel("Independent guest video · muted · loops 12345", &w);
         // Wrapping is off by default in a QLabel, so 60 pixels falls short of its size hint and
         // the width check applies.
         label->setGeometry(0, 0, 60, 20);
       },
       "cut"},
      {"a choice too long for its pop-up",
       [](QWidget& w) {
         auto* combo = new QComboBox(&w);
         combo->addItem("Full screen on selected display");
         // No tooltip is set, so the narrow combo has nothing that repeats its full text.
         combo->setGeometry(0, 0, 60, 24);
       },
       "elided without help"},
      {"a control past the right edge", [](QWidget& w) { (new QWidget(&w))->setGeometry(150, 0, 80, 20); },
       "past its window"},
      {"an elided line without its help text",
       [](QWidget& w) {
         auto* text = new LineLimitedText(&w);
         text->setLineLimit(1);
         text->setText("Happy_Birthday_Sarah_from_the_team_2024.mp4");
         // Cleared after the text is set, so that no help from setText can remain and hide the
         // fault.
         text->setToolTip({});
         text->setGeometry(0, 0, 60, 20);
       },
       "elided without help"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    QWidget window;
    window.resize(200, 100);
    c.make(window);
    window.show();
    settle(&window);
    const QStringList found = faults(&window);
    // Exactly one fault is required, so a second check firing on the same widget fails the case
    // too.
    ASSERT_EQ(found.size(), 1) << found.join('\n').toStdString();
    EXPECT_TRUE(found.first().startsWith(c.fault)) << found.first().toStdString();
  }
}

// ---- a workspace with the longest texts its parts take ----------------------------------------

const QString kLongName = QStringLiteral("Happy_Birthday_Sarah_from_the_team_2024.mp4");

// A follow engine that answers with long texts for both decks, so the status, access and deck rows
// are measured under the heaviest load.
class WordyFollow : public test::SteeredFollow {
 public:
  // Kept as a member because playbackMeasurement() hands out its address, which stays valid as
  // long as the engine does.
  SeratoPlaybackMeasurement measurement;
  QString status() const override {
    return QStringLiteral(
        "Serato 4.0.9 · VIDEO HELD · deck 2 stalled · Source lost · retrying automatically · "
        "Serato shared state changed between copies");
  }
  QString accessStatus() const override {
    return QStringLiteral("Deck 1, 2 needs video access · choose its folder or exact file");
  }
  QString fallbackLabel() const override { return kLongName; }
  QStringList deckLabels() const override {
    return {QStringLiteral("Deck 1 · ") + kLongName + QStringLiteral(" · following · rate 1.000"),
            QStringLiteral("Deck 2 · ") + kLongName + QStringLiteral(" · held · rate 0.980")};
  }
  QString mixReadout() const override {
    return QStringLiteral("Crossfader 0.50 · dissolve · deck 1 and deck 2");
  }
  QStringList deckReadouts() const override {
    return {QStringLiteral("Deck 1 · ") + kLongName, QStringLiteral("Deck 2 · ") + kLongName};
  }
  QString sourcePermissions() const override { return QStringLiteral("owner rw-, group r--, other ---"); }
  int authorizedSelections() const override { return 128; }
  bool automaticFollowing() const override { return true; }
  SeratoPlaybackMeasurement* playbackMeasurement() override { return &measurement; }
};

class WordyCamera : public test::CountingCamera {
 public:
  QString status() const override {
    return QStringLiteral("Camera running · 1920×1080 · 123456 pictures · no microphone capture");
  }
  QList<CameraChoice> choices() const override {
    return {
        {QStringLiteral("usb-0000:00:14.0-3"), QStringLiteral("HD Pro Webcam C920 (usb-0000:00:14.0-3)")}};
  }
};

// Both questions are answered with yes while the actions do nothing, so the update controls can be
// shown without a check being started.
class StillUpdates : public platform::UpdateBackEnd {
 public:
  void start() override {}
  void checkForUpdates() override {}
  bool canCheckForUpdates() const override { return true; }
  bool automaticallyChecksForUpdates() const override { return true; }
  void setAutomaticallyChecksForUpdates(bool) override {}
};

// A real encoded picture, used as both logo and cutout, so code that decodes the bytes gets a
// valid image.
QByteArray smallPng() {
  QImage picture(64, 64, QImage::Format_ARGB32);
  picture.fill(Qt::red);
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  picture.save(&buffer, "PNG");
  return png;
}

// Its updater outlives the rig's windows, which show its controls.
struct WordyUpdates {
  std::unique_ptr<AppUpdater> updater = std::make_unique<AppUpdater>(nullptr, std::make_unique<StillUpdates>());
};

// WordyUpdates is listed first because bases are built in that order: updater.get() is needed
// while OperatorRig is being constructed.
struct WordyRig : WordyUpdates, test::OperatorRig {
  explicit WordyRig(PerformanceMode mode)
      : test::OperatorRig({}, {.camera = new WordyCamera, .follow = new WordyFollow, .updater = updater.get()}) {
    Workspace& w = *workspace;
    w.setMode(mode);
    // The guest video gets a long name, a long message and a six-digit loop count, so its row is
    // tested at full width.
    guest->called = kLongName;
    guest->said = QStringLiteral("Guest video: ") + kLongName + QStringLiteral(" moved or lost its access.");
    guest->loopCount = 123456;
    guest->set(false, true, true);
    const QByteArray png = smallPng();
    LogoOverlaySettings logo = w.logo();
    logo.png = png;
    w.setLogo(logo);
    Scene draft = w.draft();
    // Fills each text to the workspace's own limit; W is among the widest letters in proportional
    // fonts.
    draft.name = QString(Workspace::kTextLimit, QLatin1Char('W'));
    draft.headline = QString(Workspace::kTextLimit, QLatin1Char('H'));
    draft.subtitle = QString(Workspace::kTextLimit, QLatin1Char('S'));
    draft.imagePath = QStringLiteral("/home/dj/Pictures/") + kLongName;
    // A cutout together with its photo brings up the most controls on the Images panel: the cutout
    // switch, the upload button and the subject sliders.
    draft.cutoutPNG = png;
    draft.backgroundImagePath = QStringLiteral("/home/dj/Pictures/Flyer_") + kLongName;
    w.setDraft(draft);
    w.setSinger(kLongName);
    w.setQueue({{QUuid::createUuid(), kLongName, kLongName, QStringLiteral("/home/dj/Karaoke/") + kLongName}});
    // The library entry stores the filled draft, so the saved scene carries the long texts as
    // well.
    w.setLibrary({{QUuid::createUuid(), kLongName, draft}});
    w.setSceneTitle(kLongName);
    w.setDisplays({{QStringLiteral("1"), QStringLiteral("DELL U2720Q · operator / test window"), nullptr},
                   {QStringLiteral("2"), QStringLiteral("Epson EH-TW7100 Projector · audience display"), nullptr}});
    // Matches the id of the second display above, so the longer name is the one selected.
    w.setSelectedDisplay(QStringLiteral("2"));
    w.setOutputPresentation(ProgrammeWindowPresentation::fillDisplay);
    // These setters put the workspace into its live and busy states directly, so the rows and
    // button texts of those states are there to be measured.
    w.setOutputOpen(true);
    w.setProgrammeFullScreen(true);
    w.setBusy(true);
    w.setOutputError(
        QStringLiteral("The selected display is no longer connected. Choose a display, then Show again."));
    // The name is added twice to make a status longer than a single file name would give.
    w.setStatus(QStringLiteral("Transparent PNG exported: ") + kLongName + kLongName);
    w.setSyphonStatus(Workspace::defaultSyphonStopMessage());
    CameraOverlaySettings layout = w.cameraSettings();
    // Full frame also selects the longer of the two Show labels on the camera panel.
    layout.fullFrame = true;
    w.setCameraSettings(layout);
  }
};

// ---- the windows ------------------------------------------------------------------------------

TEST(MinimumSize, EveryPanelAtItsMinimumKeepsAllItShowsWithinItAndWhole) {
  for (PerformanceMode mode : performance_mode::allCases) {
    // A new rig for each mode, so no window size or open state carries over from the mode before.
    WordyRig rig(mode);
    for (OperatorModule module : allOperatorModules) {
      SCOPED_TRACE(rawValue(module).toStdString() + " in " + performance_mode::rawValue(mode).toStdString());
      QWidget* panel = rig.windows->prepareModule(module, true);
      const QSize shown = atMinimum(panel);
      // Equality is intended: if a long text pushed a panel's minimum above the fixed size, this
      // would fail even with nothing cut.
      EXPECT_EQ(shown, module == OperatorModule::designs ? QSize(280, 250) : QSize(340, 250));
      const QStringList found = faults(panel);
      EXPECT_TRUE(found.isEmpty()) << found.join('\n').toStdString();
      // Hidden before the next module is opened, so the panels are measured one at a time.
      rig.windows->hide(module);
    }
  }
}

TEST(MinimumSize, TheConsoleAtItsMinimumHoldsEveryRowWholeInEveryState) {
  const struct {
    const char* state;
    PerformanceMode mode;
    // The first flag selects the rig with long texts, the second switches the console to its strip
    // form before it is measured.
    bool wordy, strip;
  } cases[] = {
      {"a quiet standalone start", PerformanceMode::standalone, false, false},
      {"following live with a guest loop, busy, an output error", PerformanceMode::follow, true, false},
      {"karaoke, live, in strip mode", PerformanceMode::karaoke, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.state);
    // One of the two is filled in each round. Both are declared outside the branches because the
    // windows pointer refers into whichever rig was made.
    std::unique_ptr<WordyRig> wordy;
    std::unique_ptr<test::OperatorRig> quiet;
    OperatorWindowCoordinator* windows = nullptr;
    if (c.wordy) {
      wordy = std::make_unique<WordyRig>(c.mode);
      windows = wordy->windows.get();
    } else {
      quiet = std::make_unique<test::OperatorRig>();
      quiet->workspace->setMode(c.mode);
      windows = quiet->windows.get();
    }
    QMainWindow* main = windows->prepareMain();
    windows->showMain();
    // Toggled while the window is showing and before atMinimum, so the strip's own minimum is the
    // one applied.
    if (c.strip) windows->toggleMini();
    const QSize shown = atMinimum(main);
    // A lower bound, because the console may widen its minimum to suit its rows, unlike the panels
    // with their fixed size.
    EXPECT_GE(shown.width(), 560);
    // Measured on the central widget, so bars that the main window adds around it do not count
    // towards the height.
    EXPECT_GE(main->centralWidget()->height(), c.strip ? 140 : 265);
    const QStringList found = faults(main);
    EXPECT_TRUE(found.isEmpty()) << found.join('\n').toStdString();
  }
}

TEST(MinimumSize, TheConsoleWidensItsMinimumWhenARowGrowsAndNeverCutsIt) {
  test::OperatorRig rig;
  QMainWindow* main = rig.windows->prepareMain();
  rig.windows->showMain();
  // The window is left at exactly this width, so a row that grows has no spare room to hide in.
  const int quiet = atMinimum(main).width();
  rig.guest->set(false, true, true);  // Eject joins the top bar
  settle(main);
  // The new button must raise the minimum itself; a window that was simply wide enough would not
  // prove that.
  EXPECT_GT(main->minimumWidth(), quiet);
  EXPECT_GE(main->width(), main->minimumWidth()) << "the window grew with its minimum";
  // Growing is not enough on its own: the enlarged window must also show every row whole and
  // without overlap.
  const QStringList found = faults(main);
  EXPECT_TRUE(found.isEmpty()) << found.join('\n').toStdString();
}

}  // namespace
}  // namespace glowmark
