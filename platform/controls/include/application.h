// The application object: initialises the platform, creates the forms, runs
// the event loop and is the one boundary where an exception leaving any event
// handler is caught and shown in the error box.
#pragma once

#include <QString>
#include <exception>
#include <functional>
#include <memory>
#include <vector>

class QApplication;
class QWidget;

class TApplication {
 public:
  TApplication(int& argc, char** argv);
  ~TApplication();
  TApplication(const TApplication&) = delete;
  TApplication& operator=(const TApplication&) = delete;

  void Initialize() {}

  // Creates a form owned by the application; the first one becomes the main form.
  template <class Form>
  void CreateForm(Form*& reference) {
    auto form = std::make_unique<Form>();
    reference = form.get();
    adopt(std::move(form));
  }

  // Shows the main form and dispatches events until it is closed.
  int Run();

  QWidget* MainForm() const { return mainForm_; }
  const QString& Title() const { return title_; }

  // The default handler: the message, with the full stop rule, in a modal error box.
  void HandleException(const std::exception& error);

  // Tests capture the error box here instead of blocking on it; an empty
  // function restores the real box.
  using ErrorBox = std::function<void(const QString& caption, const QString& text)>;
  void SetErrorBox(ErrorBox box) { errorBox_ = std::move(box); }

  // The title the platform derives from the program file's name.
  static QString TitleFromProgramPath(const QString& path);
  // Appends "." when the last character's code is above that of ".".
  static QString WithFullStop(const QString& message);

 private:
  void adopt(std::unique_ptr<QWidget> form);

  std::unique_ptr<QApplication> qt_;
  std::vector<std::unique_ptr<QWidget>> forms_;
  QWidget* mainForm_ = nullptr;
  QString title_;
  ErrorBox errorBox_;
};

extern TApplication* Application;

// Runs what an event of a control sets off; anything it raises goes to the
// default handler right here. Qt's widget libraries are built without
// exception support, so nothing may unwind through their frames.
void RunGuarded(const std::function<void()>& handler) noexcept;
