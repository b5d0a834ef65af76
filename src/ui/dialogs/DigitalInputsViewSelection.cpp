/*
 * Lets the user pick a session from a combo box filled with the captions of the given sources,
 * painting a strip above it in the chosen source's colour. The combo box index maps directly to
 * FSources, so SessionIndex and ShowColor both look the current index up in that vector and fall
 * back when it is out of range.
 */
#include "ui/dialogs/DigitalInputsViewSelection.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/dialogs/DialogButtons.h"
#include "ui/views/ViewBase.h"

namespace orb {
namespace {

constexpr int kStripHeight = 8;

}  // namespace

DigitalInputsViewSelection::DigitalInputsViewSelection(QWidget* parent, std::vector<TDigitalInputsSource> sources)
    : QDialog(parent), FSources(std::move(sources)), FSource(new QComboBox), FStrip(new QWidget) {
  setWindowTitle(QStringLiteral("New Digital Inputs Window"));
  auto* layout = new QVBoxLayout(this);
  auto* row = new QHBoxLayout;
  row->addWidget(new QLabel(QStringLiteral("Source:")));
  auto* source = new QVBoxLayout;
  source->setSpacing(0);
  FStrip->setFixedHeight(kStripHeight);
  FStrip->setAutoFillBackground(true);
  source->addWidget(FStrip);
  source->addWidget(FSource);
  row->addLayout(source, 1);
  layout->addLayout(row);
  for (const TDigitalInputsSource& entry : FSources) FSource->addItem(QString::fromStdString(entry.Caption));
  FSource->setMinimumWidth(220);
  // The connection is made after the items are added, so filling the box does not call ShowColor.
  connect(FSource, &QComboBox::currentIndexChanged, this, &DigitalInputsViewSelection::ShowColor);
  auto* ok = new QPushButton(QStringLiteral("Ok"));
  // With no sources the box stays empty with index -1, so Ok stays disabled and only Cancel closes
  // the dialog.
  ok->setEnabled(!FSources.empty());
  AddOkCancelRow(*this, *layout, ok);
  // Paints the strip once for the first entry, since the signal only covers later changes.
  ShowColor();
}

int DigitalInputsViewSelection::SessionIndex() const {
  const int at = FSource->currentIndex();
  // Returns the source's session index, not the combo index; with an empty list the index is -1
  // and so is the result.
  return at >= 0 && at < static_cast<int>(FSources.size()) ? FSources[static_cast<size_t>(at)].Index : -1;
}

void DigitalInputsViewSelection::ShowColor() {
  const int at = FSource->currentIndex();
  // Without a valid selection the strip is painted with the fixed 0xF0F0F0.
  PaintStrip(FStrip, at >= 0 && at < static_cast<int>(FSources.size()) ? FSources[static_cast<size_t>(at)].Color
                                                                         : 0xF0F0F0);
}

}  // namespace orb
