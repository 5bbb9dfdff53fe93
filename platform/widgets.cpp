/*
 * Panels and buttons are set up once in their constructors. HtmlListBox keeps each item's raw HTML
 * in Qt::UserRole and measures it once when it is added. Its delegate paints each row from that
 * HTML through DocumentoDoItem, which strips an optional BODY wrapper and loads no resources.
 * ItemBackground reads that wrapper's colour. SmoothProgressBar computes its own percentage text,
 * and FileNameEdit passes its line edit's textChanged on as its own.
 */
#include "platform/widgets.h"

#include <QAbstractTextDocumentLayout>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QImage>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QRegularExpression>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTextDocument>
#include <QToolButton>

namespace platform {

Panel::Panel(QWidget* parent, const QColor& cor) : QFrame(parent) {
  setAutoFillBackground(true);
  QPalette p = palette();
  p.setColor(QPalette::Window, cor);
  setPalette(p);
}

ImageButton::ImageButton(QWidget* parent, const QString& caption, QStyle::StandardPixmap glyph)
    : QPushButton(caption, parent) {
  setIcon(style()->standardIcon(glyph));
  setIconSize(QSize(14, 14));
}

namespace {

// The pattern is built once and anchored at both ends, so any text outside the BODY tag leaves the
// item unmatched and it is drawn as it is. Capture 1 is the colour and capture 2 is the inner
// HTML.
const QRegularExpression& BodyTag() {
  static const QRegularExpression re(
      QStringLiteral("^<BODY\\s+bgcolor=\"(#[0-9A-Fa-f]{6})\">(.*)</body>$"),
      QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
  return re;
}

// The item's HTML without its body tag.
QString Conteudo(const QString& html) {
  const auto m = BodyTag().match(html);
  return m.hasMatch() ? m.captured(2) : html;
}

// An item's document. It never reads a resource: an image, a background or
// a style sheet that an item names is neither opened nor fetched (an image
// gets an empty one, so that the text layout does not go and read the
// file by itself).
class DocumentoDoItem : public QTextDocument {
 public:
  DocumentoDoItem(const QString& html, const QFont& fonte, qreal largura) {
    setDefaultFont(fonte);
    setHtml(Conteudo(html));
    setTextWidth(largura);
  }

 protected:
  // Every resource other than an image gets an invalid QVariant, so style sheets and backgrounds
  // load as nothing. Each image gets a 1×1 transparent image in place of the file.
  QVariant loadResource(int type, const QUrl&) override {
    if (type != QTextDocument::ImageResource) return {};
    QImage vazia(1, 1, QImage::Format_ARGB32);
    vazia.fill(Qt::transparent);
    return vazia;
  }
};

class HtmlDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    const QString html = index.data(Qt::UserRole).toString();
    const QColor fundo = HtmlListBox::ItemBackground(html);
    painter->save();
    if (fundo.isValid()) painter->fillRect(option.rect, fundo);
    // The document is laid out at the row's width so that its wrapping matches the row. The
    // painter is moved to the row's corner because drawContents draws from the origin.
    DocumentoDoItem doc(html, option.font, option.rect.width());
    painter->translate(option.rect.topLeft());
    doc.drawContents(painter, QRectF(0, 0, option.rect.width(), option.rect.height()));
    painter->restore();
  }

  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    // Measured once when the item is added (laying the list out again would
    // otherwise measure every item for every new line).
    const QVariant medido = index.data(Qt::SizeHintRole);
    // AddItem stores the measured size, so this is normally taken. A width of 0 means the view has
    // no geometry yet, and 700 is used instead. The height is never under one line plus 2: with a
    // 13-pixel font, an empty item is 15 high.
    if (medido.isValid()) return medido.toSize();
    const int largura = option.rect.width() > 0 ? option.rect.width() : 700;
    DocumentoDoItem doc(index.data(Qt::UserRole).toString(), option.font, largura);
    const int altura = qMax(static_cast<int>(doc.size().height()), option.fontMetrics.height() + 2);
    return {largura, altura};
  }
};

}  // namespace

HtmlListBox::HtmlListBox(QWidget* parent) : QListWidget(parent) {
  setItemDelegate(new HtmlDelegate(this));
  setSelectionMode(QAbstractItemView::NoSelection);
  setFocusPolicy(Qt::NoFocus);
  setUniformItemSizes(false);
  setWordWrap(true);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  QPalette p = palette();
  p.setColor(QPalette::Base, Qt::white);
  setPalette(p);
}

void HtmlListBox::AddItem(const QString& html) {
  auto* item = new QListWidgetItem;
  item->setData(Qt::UserRole, html);
  item->setFlags(Qt::ItemIsEnabled);
  // The size is fixed here at the viewport's current width (700 before it has one). A later resize
  // of the list does not measure the item again.
  const int largura = viewport()->width() > 0 ? viewport()->width() : 700;
  DocumentoDoItem doc(html, font(), largura);
  item->setSizeHint(QSize(largura, qMax(static_cast<int>(doc.size().height()), fontMetrics().height() + 2)));
  addItem(item);
}

QString HtmlListBox::ItemText(int index) const {
  const QListWidgetItem* it = item(index);
  return it ? it->data(Qt::UserRole).toString() : QString();
}

QString HtmlListBox::ItemShownText(int index) const {
  const QListWidgetItem* it = item(index);
  // The width only affects the layout, not the plain text, so a fixed 700 is used.
  return it ? DocumentoDoItem(it->data(Qt::UserRole).toString(), font(), 700).toPlainText() : QString();
}

QColor HtmlListBox::ItemBackground(const QString& html) {
  const auto m = BodyTag().match(html);
  return m.hasMatch() ? QColor(m.captured(1)) : QColor();
}

void HtmlListBox::SetTopIndex(int index) {
  // This scrolls so that the item sits at the bottom of the view. For an index out of range item()
  // gives null and nothing moves.
  if (QListWidgetItem* it = item(index)) scrollToItem(it, QAbstractItemView::PositionAtBottom);
}

void HtmlListBox::mouseReleaseEvent(QMouseEvent* event) {
  QListWidget::mouseReleaseEvent(event);
  // The base handling runs first. clicked is emitted on any left-button release over the list,
  // including its empty area.
  if (event->button() == Qt::LeftButton) emit clicked();
}

SmoothProgressBar::SmoothProgressBar(QWidget* parent) : QProgressBar(parent) {
  setRange(0, 100);
  setValue(0);
  setTextVisible(true);
  setAlignment(Qt::AlignCenter);
}

QString SmoothProgressBar::text() const {
  // The range is computed in double, so maximum minus minimum cannot overflow int. A value of 1 in
  // 0..3 gives 33.3, shown as "33%"; an empty range shows "0%".
  const double faixa = static_cast<double>(maximum()) - minimum();
  const double pct = faixa > 0 ? 100.0 * (value() - minimum()) / faixa : 0.0;
  return QString::asprintf("%.0f%%", pct);
}

FileNameEdit::FileNameEdit(QWidget* parent) : QWidget(parent) {
  auto* linha = new QHBoxLayout(this);
  linha->setContentsMargins(0, 0, 0, 0);
  linha->setSpacing(0);
  edit_ = new QLineEdit(this);
  button_ = new QToolButton(this);
  button_->setText(QStringLiteral("..."));
  linha->addWidget(edit_);
  linha->addWidget(button_);
  connect(edit_, &QLineEdit::textChanged, this, &FileNameEdit::textChanged);
  connect(button_, &QToolButton::clicked, this, [this] {
    const QString escolhido = QFileDialog::getOpenFileName(this, QString(), QString());
    // A cancelled dialog returns an empty name and leaves the text as it was. setText emits
    // textChanged through the connection above.
    if (!escolhido.isEmpty()) edit_->setText(escolhido);
  });
}

QString FileNameEdit::text() const { return edit_->text(); }

void FileNameEdit::setText(const QString& text) { edit_->setText(text); }

}  // namespace platform
