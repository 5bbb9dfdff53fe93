#pragma once
// A smooth message dialog: caption bar, centred HTML text, optional progress
// bar and a row of coloured buttons. Its look is driven by the public fields
// below, which the program sets before showing it.
#include <QColor>
#include <QDialog>
#include <QList>
#include <QPoint>
#include <QString>

#include <functional>

class QLabel;
class QProgressBar;
class QHBoxLayout;
class QPushButton;
class QWidget;

namespace platform {

enum class DialogUIStyle { Office2019Black = 26, Office2013White = 17 };
enum class HtmlLocation { CenterCenter, TopLeft };
enum class DialogPosition { ScreenCenter, Designed };
enum class FillGradient { Solid, Vertical };

// Button colour value meaning "the dialog style's own button colour".
inline constexpr quint32 kStyleButtonColor = 0x1FFFFFFF;

struct DialogButton {
  QString caption;
  int buttonResult = 0;     // modal result given when pressed
  bool closeDialog = true;
  quint32 color = kStyleButtonColor;        // 32-bit colour value, red in the low byte
  quint32 colorFocused = kStyleButtonColor;
};

class SmoothMessageDialog : public QDialog {
  Q_OBJECT
 public:
  explicit SmoothMessageDialog(QWidget* parent = nullptr);
  ~SmoothMessageDialog() override;

  // Look and content; applied each time the dialog is shown or refreshed.
  DialogUIStyle uiStyle = DialogUIStyle::Office2013White;
  HtmlLocation htmlLocation = HtmlLocation::TopLeft;
  DialogPosition position = DialogPosition::Designed;
  int margin = 0;
  FillGradient captionFillGradient = FillGradient::Vertical;
  FillGradient buttonAreaGradientMirror = FillGradient::Vertical;
  quint32 captionFontColor = 0xFFFFFF;
  int captionFontHeight = -11;    // negative: character height in pixels
  QString captionFontName = QStringLiteral("Segoe UI");
  int captionFillOpacity = 128, captionFillOpacityTo = 128;
  int fillOpacity = 128, fillOpacityTo = 128;
  int htmlFontHeight = -11;
  QString htmlFontName = QStringLiteral("Segoe UI");
  int minimumWidthPx = 0;
  int minimumHeightPx = 0;
  bool modal = true;
  bool autoClose = true;          // closes itself once progress reaches the maximum

  QString caption;
  QString htmlText;
  bool progressVisible = true;
  double progressMaximum = 100;
  double progressValue = 0;
  QList<DialogButton> buttons;

  // Shows the dialog. Modal: returns the pressed button's result once it is
  // closed. Not modal: returns 0 at once and leaves the dialog open.
  int ExecuteDialog();
  // Closes the dialog when it is open; nothing otherwise.
  void CloseDialog();
  // Progress, as the download reports it; may close the dialog (autoClose).
  void SetProgressMaximum(double maximum);
  void SetProgressValue(double value);
  // Re-applies the fields above to the visible widgets.
  void Refresh();

  bool IsOpen() const;

  // Tests answer modal dialogs through this hook: when set, a modal
  // ExecuteDialog builds, lays out and shows the dialog (without blocking),
  // calls the hook instead of waiting for a click, closes the dialog if the
  // hook left it open, and returns what the hook answers.
  static void SetModalAnswerHook(std::function<int(SmoothMessageDialog&)> hook);
  // Every dialog about to be shown, modal or not, is passed here first, once
  // it is built and laid out (tests look).
  static void SetShownHook(std::function<void(SmoothMessageDialog&)> hook);
  // On the offscreen platform a modal dialog is answered with its first button
  // and its text goes to the standard error, unless this is turned off.
  static void SetHeadlessAnswers(bool on);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Build();
  void ApplyLook();
  void SyncButtons();
  void ShowProgress();
  void Place();
  QLabel* captionLabel_ = nullptr;
  QWidget* body_ = nullptr;
  QLabel* textLabel_ = nullptr;
  QProgressBar* progress_ = nullptr;
  QWidget* buttonArea_ = nullptr;
  QHBoxLayout* buttonRow_ = nullptr;
  QList<QPushButton*> buttonWidgets_;
  QPoint dragOffset_;
  bool dragging_ = false;
  bool open_ = false;
};

// Whether the program runs on the offscreen platform, where no user can
// answer a dialog.
bool HeadlessPlatform();

// Turns a 32-bit colour value (red in the low byte) into a QColor.
QColor ColorFromValue(quint32 value);

}  // namespace platform
