/*
 * Binds up to two sessions to a view window and keeps each base's colour strip, channel grid and
 * caption in step with them. The first session is bound at construction, a second one through
 * SetSecondSession. Across a session change, PrepareSessionChange marks both bases as changing,
 * SessionChanged swaps the session pointers by index, and UpdateSession repaints and clears the
 * mark. ReadSettings and SaveSettings keep the window placement, bottom-panel visibility, per-base
 * grid options, title and virtual-channel mode under the caller's prefix.
 */
#include "ui/views/ViewBase.h"

#include "display/ViewCaption.h"
#include "platform/NumberFormat.h"
#include "sensors/SensorSession.h"
#include "session/ORB_Sessions.h"
#include "settings/App_Settings.h"
#include "ui/widgets/ChannelGrid.h"
#include "ui/widgets/Colors.h"

namespace orb {

void PaintStrip(QWidget* strip, int32_t color) {
  // Filling the Window role only shows once autoFillBackground is on, so both steps are needed.
  if (strip == nullptr) return;
  QPalette palette = strip->palette();
  palette.setColor(QPalette::Window, ToQColor(color));
  strip->setPalette(palette);
  strip->setAutoFillBackground(true);
}

ViewBase::ViewBase(int kind, TQMSessionItem* session, const TUiSeams& seams, QWidget* parent)
    : QWidget(parent), FSeams(seams), FKind(kind) {
  BindSession(1, session);
}

void ViewBase::BindSession(int base, TSessionItem* session) {
  TBase& info = FBases[Slot(base)];
  // The cast gives null for a session that is not a TQMSessionItem, while Item keeps it, so
  // counter-only code can test Session and general code Item.
  info.Session = dynamic_cast<TQMSessionItem*>(session);
  info.Item = session;
  info.Index = session != nullptr ? session->Index() : -1;
  info.IsCopy = session != nullptr && session->IsCopy();
}

void ViewBase::SetSecondSession(TSessionItem* session) {
  BindSession(2, session);
  UpdateSession(2);
}

void ViewBase::SetBaseControls(int base, QWidget* colorPanel, ChannelGrid* channels) {
  FColorPanels[Slot(base)] = colorPanel;
  FChannels[Slot(base)] = channels;
}

QWidget* ViewBase::Frame() const {
  return parentWidget() != nullptr ? parentWidget() : const_cast<ViewBase*>(this);
}

void ViewBase::Beep() const {
  if (FSeams.Beeper != nullptr) FSeams.Beeper->Beep();
}

void ViewBase::PrepareSessionChange() {
  for (TBase& base : FBases) {
    base.Changing = true;
    // The open string is taken before the change so it can be compared afterwards; a base with no
    // session records "nil". Changing stays set until UpdateSession clears it.
    base.OpenStringBefore = base.Item != nullptr ? base.Item->OpenString() : "nil";
  }
}

void ViewBase::SessionChanged(TQMSessionItem* session, int index) {
  for (int base = 1; base <= 2; ++base) {
    TBase& info = FBases[Slot(base)];
    // Only bases holding a session with this exact index are rebound; an empty base (-1) never
    // matches.
    if (info.Index < 0 || info.Index != index) continue;
    const bool copy = info.IsCopy;
    info.Session = session;
    info.Item = session;
    // A replaced session keeps its index; only removal resets it, which makes the base empty.
    if (session == nullptr) info.Index = -1;
    info.IsCopy = copy;
  }
}

void ViewBase::UpdateSession(int base) {
  TBase& info = FBases[Slot(base)];
  info.Changing = false;
  // The changing mark is cleared even when the base is empty.
  if (info.Item == nullptr) return;
  PaintStrip(FColorPanels[Slot(base)], info.Item->Color());
  if (ChannelGrid* grid = FChannels[Slot(base)]) {
    TQM_ChannelData& group = FVirtualChannels ? info.Item->VirtualChannelData() : info.Item->ChannelData();
    grid->InitChannels(group);
    // A sensor's grid offers no more channels than its device has.
    const auto* sensor = dynamic_cast<const TSensorSessionItem*>(info.Item);
    const TORB_BaseSensorDevice* device = sensor != nullptr ? sensor->Device() : nullptr;
    // The device's channel count wins only when it is positive; otherwise the channel group's
    // maximum applies.
    grid->SetMaxChannels(device != nullptr && device->ChannelCount() > 0 ? device->ChannelCount() : group.MaxChannels());
  }
  UpdateCaption();
}

void ViewBase::SetTitle(const std::string& title) {
  if (title == FTitle) return;
  FTitle = title;
  UpdateCaption();
}

void ViewBase::SetSameCaptionNumber(int number) {
  if (number == FSameCaptionNumber) return;
  FSameCaptionNumber = number;
  UpdateCaption();
}

void ViewBase::SetVirtualChannels(bool value) {
  if (value == FVirtualChannels) return;
  FVirtualChannels = value;
  for (int base = 1; base <= 2; ++base) {
    if (AnySession(base) != nullptr) UpdateSession(base);
  }
  UpdateCaption();
}

void ViewBase::UpdateCaption() {
  const TSessionItem* session = AnySession(1);
  // With neither a session nor a title there is nothing to build, so the caption stays as it was.
  if (session == nullptr && FTitle.empty()) return;
  FChildTitle = session != nullptr
                    ? ViewTitle(FTitle, session->Letter(), session->FriendlyName(), FDefaultTitle)
                    : FTitle;
  const QString caption = QString::fromStdString(ViewCaption(FChildTitle, FSameCaptionNumber));
  // captionChanged is emitted only when the text really differs.
  if (caption == windowTitle()) return;
  setWindowTitle(caption);
  emit captionChanged();
}

void ViewBase::ReadSettings(TAppSettings& settings, const std::string& prefix) {
  QWidget* frame = Frame();
  // Views of later sessions are cascaded: a session index of 2 shifts the default place by 40
  // pixels; no session (-1) gives no shift.
  const int offset = kDefaultOffset * std::max(0, SessionIndex(1));
  FDefaultSettings = settings.GetValue(prefix + "DefaultSettings", true);
  const int left = settings.GetValue(prefix + "Left", int32_t{frame->x() + offset});
  const int top = settings.GetValue(prefix + "Top", int32_t{frame->y() + offset});
  const int width = settings.GetValue(prefix + "Width", int32_t{frame->width()});
  int height = settings.GetValue(prefix + "Height", int32_t{frame->height()});
  if (FBottomPanel != nullptr) {
    const bool visible = !FBottomPanel->isHidden();
    const bool stored = settings.GetValue(prefix + "BottomVis", visible);
    if (stored != visible) {
      // The stored height was saved with the stored panel state, so toggling the panel adds or
      // removes its height; e.g. a hidden 60-pixel panel stored as visible adds 60.
      height += stored ? FBottomPanel->height() : -FBottomPanel->height();
      FBottomPanel->setVisible(stored);
    }
  }
  // A place saved smaller than the view can be must not cut the view off.
  const QSize least = frame->minimumSizeHint();
  frame->setGeometry(left, top, std::max(width, least.width()), std::max(height, least.height()));
  for (int base = 1; base <= 2; ++base) {
    if (ChannelGrid* grid = FChannels[Slot(base)]) {
      grid->ReadSettingsView(settings, prefix + "Channel" + IntToText(base) + "_");
    }
  }
  FTitle = settings.GetValue(prefix + "Title", "");
  const bool virtualChannels = settings.GetValue(prefix + "VirtualChannels", false);
  if (virtualChannels != FVirtualChannels) {
    // SetVirtualChannels refreshes both bases and the caption itself; otherwise only the new title
    // needs the caption rebuilt.
    SetVirtualChannels(virtualChannels);
  } else {
    UpdateCaption();
  }
}

void ViewBase::SaveSettings(TAppSettings& settings, const std::string& prefix) const {
  settings.SetVersionFormat(kSettingsVersion);
  const QWidget* frame = Frame();
  // Marks the stored values as real, so a later ReadSettings reports DefaultSettings false.
  settings.SetValue(prefix + "DefaultSettings", false);
  settings.SetValue(prefix + "Left", int32_t{frame->x()});
  settings.SetValue(prefix + "Top", int32_t{frame->y()});
  settings.SetValue(prefix + "Width", int32_t{frame->width()});
  settings.SetValue(prefix + "Height", int32_t{frame->height()});
  if (FBottomPanel != nullptr) settings.SetValue(prefix + "BottomVis", !FBottomPanel->isHidden());
  for (int base = 1; base <= 2; ++base) {
    if (const ChannelGrid* grid = FChannels[Slot(base)]) {
      grid->SaveSettingsView(settings, prefix + "Channel" + IntToText(base) + "_");
    }
  }
  settings.SetValue(prefix + "Title", FTitle);
  settings.SetValue(prefix + "VirtualChannels", FVirtualChannels);
}

}  // namespace orb
