#pragma once
// Korvina's small widgets: panels, combos and check boxes that carry an
// integer tag, the HTML log list, the smooth progress bar, the file-name
// edit and image buttons.
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QWidget>

class QLineEdit;
class QToolButton;

namespace platform {

// A panel with a background colour and a free integer tag.
class Panel : public QFrame {
  Q_OBJECT
 public:
  explicit Panel(QWidget* parent, const QColor& cor);
  int Tag = 0;
};

class ComboBox : public QComboBox {
  Q_OBJECT
 public:
  using QComboBox::QComboBox;
  int Tag = 0;
};

class CheckBox : public QCheckBox {
  Q_OBJECT
 public:
  using QCheckBox::QCheckBox;
  int Tag = 0;
};

// A push button with a small glyph beside its caption.
class ImageButton : public QPushButton {
  Q_OBJECT
 public:
  ImageButton(QWidget* parent, const QString& caption, QStyle::StandardPixmap glyph);
};

// A list of HTML items. An item "<BODY bgcolor="#RRGGBB">...</body>" is drawn
// on that background; any other item as it is, on the list's own colour.
// No resource that an item names (image, background, style sheet) is read.
class HtmlListBox : public QListWidget {
  Q_OBJECT
 public:
  explicit HtmlListBox(QWidget* parent);
  int Tag = 0;
  QString Hint;
  void AddItem(const QString& html);
  QString ItemText(int index) const;
  // The text that the item shows, without its markup.
  QString ItemShownText(int index) const;
  // Background colour an item is drawn on (invalid: the list's own).
  static QColor ItemBackground(const QString& html);
  void SetTopIndex(int index);
 signals:
  void clicked();

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override;
};

// A progress bar that tells its value as a whole percentage ("%.0f%%").
class SmoothProgressBar : public QProgressBar {
  Q_OBJECT
 public:
  explicit SmoothProgressBar(QWidget* parent);
  QString text() const override;
};

// A line edit with a button that opens the system's file-open dialog.
class FileNameEdit : public QWidget {
  Q_OBJECT
 public:
  explicit FileNameEdit(QWidget* parent);
  QString text() const;
  void setText(const QString& text);
  QLineEdit* edit() const { return edit_; }
  QToolButton* button() const { return button_; }
 signals:
  void textChanged(const QString& text);

 private:
  QLineEdit* edit_;
  QToolButton* button_;
};

}  // namespace platform
