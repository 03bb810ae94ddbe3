// The main window against its control table: places, tab order, settings,
// fonts and the three event bindings.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QGuiApplication>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>

#include "Unit1.h"
#include "application.h"
#include "mci.h"
#include "qt_print.h"
#include "widgets/contrast.h"

namespace {

struct Place {
  const char* name;
  QRect geometry;
};

const Place kPlaces[] = {
    {"MediaPlayer1", {200, 8, 298, 30}},       {"CheckBox1", {368, 184, 129, 17}},
    {"FileListBox1", {200, 48, 145, 97}},      {"DirectoryListBox1", {352, 48, 145, 97}},
    {"DriveComboBox1", {352, 152, 145, 22}},   {"FilterComboBox1", {200, 152, 145, 24}},
    {"Panel1", {0, 176, 193, 1}},              {"Gauge1", {0, 184, 353, 17}},
};

class FormTest : public ::testing::Test {
 protected:
  void SetUp() override {
    form = std::make_unique<TForm1>();
    Application->SetErrorBox([this](const QString&, const QString& text) { errors << text; });
  }
  void TearDown() override { Application->SetErrorBox(nullptr); }
  // Runs fn as an event of the loop, as a real click would, so that what it
  // raises goes to the application's error box.
  static void dispatch(std::function<void()> fn) {
    bool done = false;
    QMetaObject::invokeMethod(
        qApp, [&] { done = true; fn(); }, Qt::QueuedConnection);
    ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, 5000));
  }
  std::unique_ptr<TForm1> form;
  QStringList errors;
};

}  // namespace

TEST_F(FormTest, ControlsStandAtTheirPlaces) {
  for (const Place& place : kPlaces) {
    auto* control = form->findChild<QWidget*>(QString::fromLatin1(place.name));
    ASSERT_NE(control, nullptr) << place.name;
    EXPECT_EQ(control->geometry(), place.geometry) << place.name;
  }
  const std::pair<TLabel*, QPoint> labels[] = {{form->Label1, {0, 8}},  {form->Label2, {0, 32}},
                                               {form->Label3, {0, 56}}, {form->Label4, {0, 80}},
                                               {form->Label5, {64, 160}}};
  for (const auto& [label, at] : labels) {
    EXPECT_EQ(label->pos(), at) << label->objectName().toStdString();
    EXPECT_EQ(label->size(), label->sizeHint()) << "labels size themselves to their text";
    EXPECT_FALSE(label->text().isEmpty());
  }
}

TEST_F(FormTest, TabOrderRunsFromTheMediaPlayerToThePanel) {
  const QWidget* expected[] = {form->MediaPlayer1, form->CheckBox1,      form->FileListBox1, form->DirectoryListBox1,
                               form->DriveComboBox1, form->FilterComboBox1, form->Panel1};
  // The chain also runs through the controls' inner widgets; keep the form's own.
  std::vector<const QWidget*> order;
  QWidget* w = form->MediaPlayer1;
  do {
    if (w->parentWidget() == form.get() && std::find(std::begin(expected), std::end(expected), w) != std::end(expected))
      order.push_back(w);
    w = w->nextInFocusChain();
  } while (w != form->MediaPlayer1);
  EXPECT_EQ(order, std::vector<const QWidget*>(std::begin(expected), std::end(expected)));
  EXPECT_EQ(form->Gauge1->focusPolicy(), Qt::NoFocus);
}

TEST_F(FormTest, SettingsAndFonts) {
  EXPECT_EQ(form->windowTitle(), QStringLiteral("Multimedia player"));
  EXPECT_EQ(form->Width(), 508);
  EXPECT_EQ(form->Height(), 233);
  EXPECT_EQ(form->Position(), TForm::poScreenCenter);
  EXPECT_FALSE(form->Scaled());
  EXPECT_EQ(form->font().pixelSize(), 13);
  EXPECT_EQ(form->CheckBox1->Caption(), QStringLiteral("Play only music"));
  EXPECT_FALSE(form->CheckBox1->Checked());
  EXPECT_EQ(form->FileListBox1->Mask(), QStringLiteral("*.avi"));
  EXPECT_EQ(form->FileListBox1->ItemHeight(), 16);
  EXPECT_EQ(form->DirectoryListBox1->ItemHeight(), 16);
  EXPECT_EQ(form->FilterComboBox1->Filter(),
            QStringLiteral("AVI files (*.avi)|*.avi|WAVE files (*.wav)|*.wav|MIDI files (*.mid)|*.mid|All files (*.*)|*.*"));
  EXPECT_EQ(form->Panel1->BevelOuter(), TPanel::bvNone);
  EXPECT_TRUE(form->Panel1->Caption().isEmpty());
  EXPECT_EQ(form->Gauge1->Progress(), 0);
  EXPECT_EQ(form->Timer1->Interval(), 100);
  EXPECT_TRUE(form->Timer1->Enabled());
  EXPECT_TRUE(form->MediaPlayer1->FileName().isEmpty());
  EXPECT_EQ(form->MediaPlayer1->Display(), nullptr);

  for (TLabel* label : {form->Label1, form->Label2, form->Label3, form->Label4}) {
    EXPECT_EQ(label->font().pixelSize(), 19);
    EXPECT_TRUE(label->font().bold() && label->font().italic() && label->font().underline());
    EXPECT_EQ(label->palette().color(QPalette::WindowText), QColor(Qt::blue));
  }
  EXPECT_EQ(form->Label5->font().pixelSize(), 12);
  EXPECT_TRUE(form->Label5->font().bold() && !form->Label5->font().italic() && form->Label5->font().underline());
  EXPECT_EQ(form->Label5->palette().color(QPalette::WindowText), QColor(Qt::red));
  // The build's compiler and date.
  EXPECT_TRUE(form->Label4->text().contains(QRegularExpression(QStringLiteral("^\\S+ \\d+\\.\\d+, \\d{4}-\\d\\d-\\d\\d$"))))
      << form->Label4->text().toStdString();
}

// Under a dark scheme each credit line is a lighter shade of its own hue,
// legible against the form (WCAG AA); the light scheme's stay exact above.
TEST(FormUnderADarkScheme, CreditLinesAreLighterShadesOfTheirHueAndLegible) {
  const QPalette before = QApplication::palette();
  QPalette dark(QColor(0x42, 0x42, 0x45), QColor(0x30, 0x30, 0x30));
  QApplication::setPalette(dark);
  {
    TForm1 form;
    const std::pair<TLabel*, QColor> labels[] = {{form.Label1, Qt::blue}, {form.Label2, Qt::blue},
                                                 {form.Label3, Qt::blue}, {form.Label4, Qt::blue},
                                                 {form.Label5, Qt::red}};
    for (const auto& [label, colour] : labels) {
      SCOPED_TRACE(label->objectName().toStdString());
      const QColor ink = label->palette().color(QPalette::WindowText);
      const QColor ground = label->palette().color(QPalette::Window);
      EXPECT_GE(Graphics::ContrastRatio(ink, ground), 4.5) << ink.name().toStdString() << " on " << ground.name().toStdString();
      EXPECT_EQ(ink.hslHue(), colour.hslHue());
      EXPECT_GT(ink.lightness(), colour.lightness());
    }
  }
  QApplication::setPalette(before);
}

TEST_F(FormTest, ShownCentredAtItsSizeAndScrollsWhenSmall) {
  form->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
  // The outer size includes the frame that the window system reports.
  EXPECT_EQ(form->frameGeometry().size(), QSize(508, 233));
  const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
  EXPECT_LE(std::abs(form->frameGeometry().center().x() - screen.center().x()), 1);
  EXPECT_LE(std::abs(form->frameGeometry().center().y() - screen.center().y()), 1);
  EXPECT_FALSE(form->horizontalScrollBar()->isVisible());

  form->resize(700, 400);
  EXPECT_EQ(form->MediaPlayer1->geometry(), QRect(200, 8, 298, 30)) << "nothing moves on resize";
  form->resize(300, 150);
  EXPECT_TRUE(form->horizontalScrollBar()->isVisible());
  EXPECT_TRUE(form->verticalScrollBar()->isVisible());
  form->horizontalScrollBar()->setValue(50);
  EXPECT_EQ(form->MediaPlayer1->x(), 150);
  form->resize(508, 233);
  EXPECT_FALSE(form->horizontalScrollBar()->isVisible());
  EXPECT_FALSE(form->verticalScrollBar()->isVisible());
  EXPECT_EQ(form->MediaPlayer1->geometry(), QRect(200, 8, 298, 30));
}

TEST_F(FormTest, EventsAreBoundToTheirMethods) {
  // A double-click with nothing selected empties the file name and reports
  // the layer's failure to open nothing.
  form->MediaPlayer1->setFileName(QStringLiteral("earlier.wav"));
  dispatch([&] { emit form->FileListBox1->OnDblClick(); });
  EXPECT_TRUE(form->MediaPlayer1->FileName().isEmpty());
  ASSERT_EQ(errors.size(), 1);
  EXPECT_EQ(errors.front(), TApplication::WithFullStop(QString::fromStdString(*mci::errorText(mci::MCIERR_NO_ELEMENT))));

  // The switch reopens the chosen file, which here does not exist.
  errors.clear();
  QTemporaryDir dir;
  form->MediaPlayer1->setFileName(dir.filePath(QStringLiteral("gone.wav")));
  dispatch([&] { form->CheckBox1->setChecked(true); });
  ASSERT_EQ(errors.size(), 1);
  EXPECT_EQ(errors.front(), TApplication::WithFullStop(QString::fromStdString(*mci::errorText(mci::MCIERR_FILE_NOT_FOUND))));
  EXPECT_EQ(form->MediaPlayer1->Display(), form->Panel1);

  // A tick with a file name and no device open stays silent.
  errors.clear();
  dispatch([&] { emit form->Timer1->OnTimer(); });
  EXPECT_TRUE(errors.isEmpty());
  EXPECT_EQ(form->Gauge1->Progress(), 0);
}

TEST(Form, FocusGoesToTheMediaPlayerOnFirstActivation) {
  TForm1 form;
  form.show();
  form.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
  EXPECT_EQ(QApplication::focusWidget(), form.MediaPlayer1);
}

TEST(Form, ScreenshotShowsTheWindow) {
  TForm1 form;
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  const QImage shot = form.grab().toImage();
  EXPECT_EQ(shot.size(), form.size());
  // The gauge's inside is white and the window around it is the button face.
  EXPECT_EQ(shot.pixelColor(100, 192), QColor(Qt::white));
  EXPECT_EQ(shot.pixelColor(2, 220), form.palette().color(QPalette::Window));
  const QString out = QString::fromUtf8(qgetenv("MMPLAY_SCREENSHOT"));
  if (!out.isEmpty()) shot.save(out);
}

// Every picture the window shows is made in the program: reading one from a
// file would load all of Qt's image-format plugins into an idle window.
TEST(Form, ShownWithItsPicturesAndNoImagePluginLoaded) {
  TForm1 form;
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  ASSERT_GT(form.DirectoryListBox1->count(), 0);
  for (int i = 0; i < form.DirectoryListBox1->count(); ++i)
    EXPECT_FALSE(form.DirectoryListBox1->item(i)->icon().isNull()) << i;
  for (int i = 0; i < form.DriveComboBox1->count(); ++i) EXPECT_FALSE(form.DriveComboBox1->itemIcon(i).isNull()) << i;
  QFile maps(QStringLiteral("/proc/self/maps"));
  ASSERT_TRUE(maps.open(QIODevice::ReadOnly));
  EXPECT_FALSE(maps.readAll().contains("/imageformats/"));

  // The window icon is the installed one, pixel for pixel.
  const QImage installed(QStringLiteral(MMPLAY_RESOURCES "/mmplay.png"));
  ASSERT_FALSE(installed.isNull());
  EXPECT_EQ(form.windowIcon().pixmap(32, 32).toImage().convertToFormat(QImage::Format_ARGB32),
            installed.convertToFormat(QImage::Format_ARGB32));
}
