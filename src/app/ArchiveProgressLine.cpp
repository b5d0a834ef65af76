/*
 * Keeps a single status line on standard error for the archive sessions. Text joins the progress
 * of every session that reports one. Update rewrites the line in place with a carriage return, but
 * only when the text changed. Finish, also run by the destructor, ends the line with a line feed
 * so later output starts on its own line.
 */
#include "app/ArchiveProgressLine.h"

#include <iostream>

#include "platform/NumberFormat.h"
#include "session/AppCore.h"
#include "session/ORB_Sessions.h"

namespace orb {

TArchiveProgressLine::TArchiveProgressLine(bool shown) : FShown(shown) {}

TArchiveProgressLine::~TArchiveProgressLine() { Finish(); }

std::string TArchiveProgressLine::Text(TAppCore& core) {
  std::string text;
  for (int index = 0; index < core.SessionCount(); ++index) {
    const TQMSessionItem* session = core.Session(index);
    if (session == nullptr) continue;
    const auto progress = core.Sources().Multi_GetArchiveProgress(session->MultiId());
    if (!progress) continue;
    if (!text.empty()) text += ", ";
    text += "archive " + session->Letter() + ": " + IntToText(progress->HoursDone) + " of " +
            IntToText(progress->HoursAsked) + " hours";
  }
  return text;
}

void TArchiveProgressLine::Update(TAppCore& core) {
  if (!FShown) return;
  const std::string text = Text(core);
  // An empty text leaves an earlier line standing, because nothing replaces it.
  if (text.empty() || text == FWritten) return;
  // Blanks wipe what a longer line before left behind.
  const size_t wipe = FWritten.size() > text.size() ? FWritten.size() - text.size() : 0;
  std::cerr << '\r' << text << std::string(wipe, ' ') << std::flush;
  FWritten = text;
}

void TArchiveProgressLine::Finish() {
  // Finish is a no-op when nothing was written, so calling it before every other output line is
  // harmless.
  if (FWritten.empty()) return;
  std::cerr << '\n' << std::flush;
  FWritten.clear();
}

}  // namespace orb
