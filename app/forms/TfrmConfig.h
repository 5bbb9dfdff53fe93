#pragma once
// The options window: four options and two actions.
#include <QTabWidget>
#include <QWidget>

#include "platform/widgets.h"

class TfrmConfig : public QWidget {
  Q_OBJECT
 public:
  explicit TfrmConfig(QWidget* parent = nullptr);

  platform::ImageButton* btnSave;
  QTabWidget* pg;
  QWidget* pgGeral;
  platform::ImageButton* PngBitBtn1;
  platform::CheckBox* chkcfg_plataformaok;
  platform::CheckBox* chkcfg_pataformaexec;
  platform::CheckBox* chkcfg_fecharfinal;
  platform::ImageButton* PngBitBtn2;
  platform::CheckBox* chkcfg_compacto;

  void FormCreate();
  void btnSaveClick();
  void PngBitBtn1Click();
  void PngBitBtn2Click();

  // Shown while it lies on another monitor than the main window, the window
  // first moves onto the main window's monitor.
  void setVisible(bool visible) override;
};
