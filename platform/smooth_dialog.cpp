/*
 * Builds a frameless dialog from a caption label, an HTML text label with an optional progress
 * bar, and a row of self-painted buttons. Refresh pushes the public fields into a style sheet,
 * fonts, sizes and buttons, then sizes and places the window; ExecuteDialog always calls it before
 * showing. A modal show goes to the static answer hook when one is set, to an automatic
 * first-button answer on the offscreen platform, or to a blocking exec. Progress is held as
 * doubles and mapped onto a 1000-step bar, and reaching the maximum can close the dialog. With no
 * frame, dragging the caption moves the window.
 */
#include "platform/smooth_dialog.h"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTextDocument>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>
#include <cmath>
#include <utility>

namespace platform {

namespace {

// Range of the progress widget; the dialog's own maximum and value are doubles.
constexpr int kProgressSteps = 1000;

// Function-local static shared by every dialog in the process; while it is empty, modal dialogs
// take the offscreen or exec path.
std::function<int(SmoothMessageDialog&)>& ModalAnswerHook() {
  static std::function<int(SmoothMessageDialog&)> hook;
  return hook;
}

// Shared by every dialog; called after Refresh, so the hook sees the built, laid-out dialog.
std::function<void(SmoothMessageDialog&)>& ShownHook() {
  static std::function<void(SmoothMessageDialog&)> hook;
  return hook;
}

// The colours that a UI style gives the parts of the dialog.
struct Look {
  QColor border;
  QColor fill;
  QColor captionFill;
  QColor text;
  QColor buttonArea;
  QColor button;
  QColor buttonFocused;
  QColor groove;
  QColor chunk;
};

// Every style other than Office2019Black gets the light palette.
Look LookOf(DialogUIStyle style) {
  if (style == DialogUIStyle::Office2019Black) {
    return {QColor(0x1A, 0x1A, 0x1A), QColor(0x26, 0x26, 0x26), QColor(0x9A, 0x9A, 0x9A),
            QColor(0xF0, 0xF0, 0xF0), QColor(0x1F, 0x1F, 0x1F), QColor(0x50, 0x50, 0x50),
            QColor(0x6A, 0x6A, 0x6A), QColor(0x3C, 0x3C, 0x3C), QColor(0x3A, 0x58, 0xB8)};
  }
  return {QColor(0xAB, 0xAB, 0xAB), QColor(0xFF, 0xFF, 0xFF), QColor(0xD6, 0xD6, 0xD6),
          QColor(0x26, 0x26, 0x26), QColor(0xF3, 0xF3, 0xF3), QColor(0xE1, 0xE1, 0xE1),
          QColor(0xCC, 0xE4, 0xF7), QColor(0xE6, 0xE6, 0xE6), QColor(0x3A, 0x58, 0xB8)};
}

// The colour's own alpha is replaced; opacity is clamped, so 300 becomes 255 and -5 becomes 0.
QString Css(QColor c, int opacity) {
  c.setAlpha(std::clamp(opacity, 0, 255));
  return QStringLiteral("rgba(%1,%2,%3,%4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alpha());
}

// A fill from `from` (opacity) to a lighter shade (opacityTo); solid or
// vertical, or a mirrored vertical gradient (light in the middle).
QString Fill(const QColor& c, FillGradient gradient, int opacity, int opacityTo, bool mirrored) {
  if (gradient == FillGradient::Solid) return Css(c, opacity);
  // Dark colours (lightness under 128) run towards a lighter shade, light ones towards a slightly
  // darker one, so the gradient shows on either.
  const QColor to = c.lightness() < 128 ? c.lighter(140) : c.darker(108);
  if (mirrored) {
    return QStringLiteral("qlineargradient(x1:0,y1:0,x2:0,y2:1, stop:0 %1, stop:0.5 %2, stop:1 %1)")
        .arg(Css(c, opacity), Css(to, opacityTo));
  }
  return QStringLiteral("qlineargradient(x1:0,y1:0,x2:0,y2:1, stop:0 %1, stop:1 %2)")
      .arg(Css(c, opacity), Css(to, opacityTo));
}

// Negative heights give the character height in pixels; positive ones the
// cell height, taken as the pixel size as well.
QFont FontOf(const QString& name, int height, const QFont& base) {
  // An empty name keeps the base family and height 0 keeps the base size; -11 and 11 both give an
  // 11-pixel font.
  QFont f = base;
  if (!name.isEmpty()) f.setFamily(name);
  if (height != 0) f.setPixelSize(std::abs(height));
  return f;
}

// A push button that paints itself in its own colour, and in its focus
// colour while it has the keyboard focus.
class ColouredButton : public QPushButton {
 public:
  using QPushButton::QPushButton;

  void SetColours(const QColor& normal, const QColor& focused) {
    normal_ = normal;
    focused_ = focused;
    update();
  }
  QColor CurrentColour() const { return hasFocus() ? focused_ : normal_; }

  QSize sizeHint() const override {
    // At least 80 by 26 pixels; text measuring 100 by 16 gives 124 by 26.
    const QSize text = fontMetrics().size(Qt::TextShowMnemonic, this->text());
    return {std::max(80, text.width() + 24), std::max(26, text.height() + 10)};
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor bg = CurrentColour();
    // Darkened while held down, so a press is visible whatever the colour.
    if (isDown()) bg = bg.darker(120);
    p.setPen(Qt::NoPen);
    p.setBrush(bg);
    // The half-pixel inset keeps the antialiased edge inside the widget's rectangle.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 3, 3);
    // Weighted brightness picks the text colour: a white fill gives 255 and black text, a 0x50
    // grey gives 80 and white text.
    const int luma = (bg.red() * 299 + bg.green() * 587 + bg.blue() * 114) / 1000;
    p.setPen(luma > 140 ? QColor(Qt::black) : QColor(Qt::white));
    p.setFont(font());
    p.drawText(rect(), Qt::AlignCenter | Qt::TextShowMnemonic, text());
  }

 private:
  QColor normal_;
  QColor focused_;
};

}  // namespace

// Red is in the low byte: 0x0000FF gives pure red, 0xFF0000 pure blue; bits above the lowest 24
// are ignored.
QColor ColorFromValue(quint32 value) {
  return QColor(int(value & 0xFF), int((value >> 8) & 0xFF), int((value >> 16) & 0xFF));
}

SmoothMessageDialog::SmoothMessageDialog(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint) {
  Build();
  // Whatever ends the dialog (a button, CloseDialog, exec's return) emits finished, so IsOpen
  // turns false on every path.
  connect(this, &QDialog::finished, this, [this] { open_ = false; });
}

SmoothMessageDialog::~SmoothMessageDialog() = default;

void SmoothMessageDialog::Build() {
  setObjectName(QStringLiteral("smoothDialog"));
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(1, 1, 1, 1);  // the dialog's own background shows as a thin border
  outer->setSpacing(0);

  captionLabel_ = new QLabel(this);
  captionLabel_->setObjectName(QStringLiteral("caption"));
  captionLabel_->setTextFormat(Qt::PlainText);
  captionLabel_->setAttribute(Qt::WA_StyledBackground);
  // Lets eventFilter see the caption's mouse events, which move the frameless window.
  captionLabel_->installEventFilter(this);
  outer->addWidget(captionLabel_);

  body_ = new QWidget(this);
  body_->setObjectName(QStringLiteral("body"));
  body_->setAttribute(Qt::WA_StyledBackground);
  auto* bodyLayout = new QVBoxLayout(body_);
  bodyLayout->setSpacing(8);
  textLabel_ = new QLabel(body_);
  textLabel_->setObjectName(QStringLiteral("htmlText"));
  textLabel_->setTextFormat(Qt::RichText);
  textLabel_->setWordWrap(true);
  textLabel_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  bodyLayout->addWidget(textLabel_, 1);
  progress_ = new QProgressBar(body_);
  progress_->setObjectName(QStringLiteral("progress"));
  // The bar counts in kProgressSteps steps; ShowProgress converts the double value and maximum
  // into them.
  progress_->setRange(0, kProgressSteps);
  progress_->setTextVisible(false);
  progress_->setFixedHeight(10);
  bodyLayout->addWidget(progress_);
  outer->addWidget(body_, 1);

  buttonArea_ = new QWidget(this);
  buttonArea_->setObjectName(QStringLiteral("buttonArea"));
  buttonArea_->setAttribute(Qt::WA_StyledBackground);
  buttonRow_ = new QHBoxLayout(buttonArea_);
  buttonRow_->setContentsMargins(8, 8, 8, 8);
  buttonRow_->setSpacing(8);
  outer->addWidget(buttonArea_);
}

// Rebuilds the button widgets only when their count or captions differ from buttons, so a Refresh
// with the same buttons keeps the existing widgets and their focus; colours and fonts are applied
// again every time.
void SmoothMessageDialog::SyncButtons() {
  bool same = buttonWidgets_.size() == buttons.size();
  for (int i = 0; same && i < buttons.size(); ++i) same = buttonWidgets_[i]->text() == buttons[i].caption;
  if (!same) {
    while (QLayoutItem* item = buttonRow_->takeAt(0)) delete item;
    qDeleteAll(buttonWidgets_);
    buttonWidgets_.clear();
    buttonRow_->addStretch(1);
    for (int i = 0; i < buttons.size(); ++i) {
      auto* b = new ColouredButton(buttons[i].caption, buttonArea_);
      b->setObjectName(QStringLiteral("button%1").arg(i + 1));
      // The first button is the default, so Enter presses it.
      b->setAutoDefault(i == 0);
      b->setDefault(i == 0);
      // The lambda reads buttons at click time, so later edits to a button's result or closeDialog
      // apply without a rebuild; the index check covers a list that shrank since. A button with
      // closeDialog false does nothing here.
      connect(b, &QPushButton::clicked, this, [this, i] {
        if (i < buttons.size() && buttons[i].closeDialog) done(buttons[i].buttonResult);
      });
      buttonRow_->addWidget(b);
      buttonWidgets_.append(b);
    }
    buttonRow_->addStretch(1);
  }
  const Look look = LookOf(uiStyle);
  for (int i = 0; i < buttons.size(); ++i) {
    // The cast holds because buttonWidgets_ only ever receives ColouredButtons from the loop
    // above, and it has as many entries as buttons after the rebuild check.
    auto* b = static_cast<ColouredButton*>(buttonWidgets_[i]);
    const DialogButton& d = buttons[i];
    b->SetColours(d.color == kStyleButtonColor ? look.button : ColorFromValue(d.color),
                  d.colorFocused == kStyleButtonColor ? look.buttonFocused : ColorFromValue(d.colorFocused));
    b->setFont(FontOf(htmlFontName, htmlFontHeight, QApplication::font()));
  }
  // With no buttons the whole area, padding included, is hidden.
  buttonArea_->setVisible(!buttons.isEmpty());
}

// With maximum 100, value 25 gives 250 steps and value 150 is clamped to 1000; with a maximum of 0
// or less the bar is full unless the value lies below the maximum.
void SmoothMessageDialog::ShowProgress() {
  int steps = kProgressSteps;
  if (progressMaximum > 0) {
    steps = int(std::lround(std::clamp(progressValue / progressMaximum, 0.0, 1.0) * kProgressSteps));
  } else if (progressValue < progressMaximum) {
    steps = 0;
  }
  progress_->setValue(steps);
}

void SmoothMessageDialog::ApplyLook() {
  const Look look = LookOf(uiStyle);
  // The selectors match the object names set in Build; the body fades from fill at fillOpacity to
  // the same colour at fillOpacityTo, and the button area uses the mirrored fill with those same
  // opacities.
  setStyleSheet(
      QStringLiteral("#smoothDialog { background: %1; }"
                     "#caption { background: %2; color: %3; padding: 4px 8px; }"
                     "#body { background: %4; }"
                     "#htmlText { background: transparent; color: %5; }"
                     "#buttonArea { background: %6; }"
                     "#progress { background: %7; border: none; border-radius: 2px; }"
                     "#progress::chunk { background: %8; border-radius: 2px; }")
          .arg(Css(look.border, 255),
               Fill(look.captionFill, captionFillGradient, captionFillOpacity, captionFillOpacityTo, false),
               Css(ColorFromValue(captionFontColor), 255),
               QStringLiteral("qlineargradient(x1:0,y1:0,x2:0,y2:1, stop:0 %1, stop:1 %2)")
                   .arg(Css(look.fill, fillOpacity), Css(look.fill, fillOpacityTo)),
               Css(look.text, 255),
               Fill(look.buttonArea, buttonAreaGradientMirror, fillOpacity, fillOpacityTo, true), Css(look.groove, 255),
               Css(look.chunk, 255)));

  setWindowTitle(caption);
  captionLabel_->setText(caption);
  captionLabel_->setFont(FontOf(captionFontName, captionFontHeight, QApplication::font()));

  textLabel_->setFont(FontOf(htmlFontName, htmlFontHeight, QApplication::font()));
  textLabel_->setAlignment(htmlLocation == HtmlLocation::CenterCenter ? Qt::AlignCenter
                                                                      : Qt::AlignLeft | Qt::AlignTop);
  textLabel_->setText(htmlText);
  // Short texts keep the narrow dialog; longer ones widen it before wrapping.
  QTextDocument doc;
  // Measured in the label's own font so the width matches what the label will draw.
  doc.setDefaultFont(textLabel_->font());
  doc.setHtml(htmlText);
  // Ideal width plus 4, clamped to 220..460: 100.2 gives 220, 300 gives 305, 700 gives 460 and
  // wraps the text.
  textLabel_->setMinimumWidth(std::clamp(int(std::ceil(doc.idealWidth())) + 4, 220, 460));
  // The body keeps at least a 10-pixel margin on each side, with margin added.
  body_->layout()->setContentsMargins(margin + 10, margin + 10, margin + 10, margin + 10);

  progress_->setVisible(progressVisible);
  ShowProgress();
  // Last, since it reads uiStyle and the HTML font set above.
  SyncButtons();
}

void SmoothMessageDialog::Place() {
  // Designed leaves the dialog wherever it already is; ScreenCenter centres it on the primary
  // screen's available area.
  if (position != DialogPosition::ScreenCenter) return;
  const QScreen* screen = QGuiApplication::primaryScreen();
  if (!screen) return;
  QRect r(QPoint(), size());
  r.moveCenter(screen->availableGeometry().center());
  move(r.topLeft());
}

void SmoothMessageDialog::Refresh() {
  ApplyLook();
  // Activating first makes minimumSize reflect the text, progress and buttons just applied.
  layout()->activate();
  const QSize content = layout()->minimumSize();
  // The minimum is the larger of the content's need and the configured pixels, per side.
  setMinimumSize(std::max(content.width(), minimumWidthPx), std::max(content.height(), minimumHeightPx));
  resize(sizeHint().expandedTo(minimumSize()));
  Place();
}

bool HeadlessPlatform() { return QGuiApplication::platformName() == QLatin1String("offscreen"); }

namespace {
// Process-wide, on by default; SetHeadlessAnswers switches it for every dialog.
bool headlessAnswers = true;
}  // namespace

void SmoothMessageDialog::SetHeadlessAnswers(bool on) { headlessAnswers = on; }

namespace {
// Tags stripped and whitespace collapsed to single spaces, so the standard error gets one line.
QString PlainText(const QString& html) {
  QTextDocument doc;
  doc.setHtml(html);
  return doc.toPlainText().simplified();
}
}  // namespace

int SmoothMessageDialog::ExecuteDialog() {
  Refresh();
  if (ShownHook()) ShownHook()(*this);
  // A modeless dialog is only shown; the caller learns of a button press through done and IsOpen.
  if (!modal) {
    setModal(false);
    open_ = true;
    show();
    raise();
    activateWindow();
    return 0;
  }
  setModal(true);
  open_ = true;
  if (ModalAnswerHook()) {
    show();
    activateWindow();
    if (!buttonWidgets_.isEmpty()) buttonWidgets_.first()->setFocus();
    // The hook may press a button or close the dialog itself; its return value is answered either
    // way, even when it differs from the button's result.
    const int answer = ModalAnswerHook()(*this);
    // done only when the hook left the dialog open and visible, so finished is not emitted twice.
    if (IsOpen()) done(answer);
    return answer;
  }
  if (HeadlessPlatform() && headlessAnswers) {
    // Nobody can see or answer a dialog on the offscreen platform: say what it
    // says on the standard error and take its first button.
    const int answer = buttons.isEmpty() ? 0 : buttons.first().buttonResult;
    std::fprintf(stderr, "%s: %s\n", qUtf8Printable(caption), qUtf8Printable(PlainText(htmlText)));
    // done on a dialog never shown still emits finished, which resets open_.
    done(answer);
    return answer;
  }
  if (!buttonWidgets_.isEmpty()) buttonWidgets_.first()->setFocus();
  // exec answers what done received: the pressed button's result, or QDialog::Rejected after
  // CloseDialog.
  return exec();
}

void SmoothMessageDialog::CloseDialog() {
  if (IsOpen()) done(QDialog::Rejected);
}

void SmoothMessageDialog::SetProgressMaximum(double maximum) {
  progressMaximum = maximum;
  ShowProgress();
}

void SmoothMessageDialog::SetProgressValue(double value) {
  progressValue = value;
  ShowProgress();
  // Closes once the value reaches the maximum, e.g. 100 of 100; a later SetProgressMaximum never
  // closes.
  if (autoClose && IsOpen() && progressValue >= progressMaximum) CloseDialog();
}

// open_ alone is not enough: a dialog hidden by other means counts as closed.
bool SmoothMessageDialog::IsOpen() const { return open_ && isVisible(); }

void SmoothMessageDialog::SetModalAnswerHook(std::function<int(SmoothMessageDialog&)> hook) {
  ModalAnswerHook() = std::move(hook);
}

void SmoothMessageDialog::SetShownHook(std::function<void(SmoothMessageDialog&)> hook) {
  ShownHook() = std::move(hook);
}

// The window has no frame: the caption bar moves it.
bool SmoothMessageDialog::eventFilter(QObject* watched, QEvent* event) {
  // Only the caption label's events; everything else goes straight to QDialog.
  if (watched == captionLabel_) {
    switch (event->type()) {
      case QEvent::MouseButtonPress: {
        auto* e = static_cast<QMouseEvent*>(event);
        if (e->button() == Qt::LeftButton) {
          dragging_ = true;
          // The pointer's offset from the top-left corner is kept so the window follows the
          // pointer without jumping.
          dragOffset_ = e->globalPosition().toPoint() - frameGeometry().topLeft();
          return true;
        }
        break;
      }
      case QEvent::MouseMove:
        if (dragging_) {
          move(static_cast<QMouseEvent*>(event)->globalPosition().toPoint() - dragOffset_);
          return true;
        }
        break;
      case QEvent::MouseButtonRelease:
        // The release is not consumed, so the label still receives it.
        dragging_ = false;
        break;
      default:
        break;
    }
  }
  return QDialog::eventFilter(watched, event);
}

}  // namespace platform
