// A quick check run by another process of the program (one with the rights to reach the card
// raw) told to the process that asked for it, line by line: what the check does as it goes, and
// its outcome at the end. Lines are plain text, one event each, fields separated by tabs.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "engine/quick/CardQuickCheck.h"

// The checking side: passes each event on as a line, and the outcome last.
class QuickCheckRelaySender final : public CardQuickCheckListener {
  public:
    explicit QuickCheckRelaySender(std::function<void(const std::string& line)> send)
        : m_send(std::move(send)) {}

    void Unmounted(const CardPartition& partition) override;
    void EarlierCheckPutBack(const RestoreOutcome& outcome) override;
    void Progressed(const QuickCheckProgress& progress) override;
    void SendOutcome(const CardQuickCheckOutcome& outcome);

  private:
    std::function<void(const std::string& line)> m_send;
};

// The asking side: tells listener each event a line carries, and keeps the outcome.
class QuickCheckRelayReceiver {
  public:
    explicit QuickCheckRelayReceiver(CardQuickCheckListener& listener) : m_listener(listener) {}

    // False for a line that is not one of the relay's (nothing is told for it).
    bool Take(const std::string& line);
    const std::optional<CardQuickCheckOutcome>& Outcome() const { return m_outcome; }

  private:
    CardQuickCheckListener& m_listener;
    std::optional<CardQuickCheckOutcome> m_outcome;
};
