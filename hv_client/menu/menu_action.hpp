// What one menu frame asks of the shell, in the order the screens asked it.
#pragma once

#include <cstdint>
#include <string>
#include <variant>

namespace hv::menu {

namespace action {
// Each action type declares a defaulted operator== so that MenuAction values can be compared,
// because std::variant's own == needs every alternative to have one. An action with fields
// compares them member by member.
struct StartPractice {
  std::string bot_rank;  // a rank id ("lieutenant"), never a display name
  std::string map;
  std::string ship;
  // The number of bots starts at 0 unless the screen that builds the action sets it.
  uint32_t bot_count = 0;
  bool operator==(const StartPractice&) const = default;
};
struct Connect {
  std::string address;
  bool operator==(const Connect&) const = default;
};
struct ConnectWithSeat {
  std::string address;
  std::string seat;
  bool operator==(const ConnectWithSeat&) const = default;
};
// The four strings are compared in declaration order by the defaulted ==, so two lessons are equal
// only when address, callsign, pupil and grant all match.
struct JoinLesson {
  std::string address;
  std::string callsign;
  std::string pupil;
  std::string grant;
  bool operator==(const JoinLesson&) const = default;
};
struct TakeSeat {
  std::string ship;
  bool operator==(const TakeSeat&) const = default;
};
struct Ready {
  bool operator==(const Ready&) const = default;
};
// primary | missile << 4 | shield << 8 | engine << 12: four 4-bit part indices.
struct SetLoadout {
  // For example, primary 3, missile 1, shield 2 and engine 0 pack to 3 | 1 << 4 | 2 << 8 = 531, or
  // 0x213. Each part index must stay below 16, or it spills into the next field.
  uint16_t packed = 0;
  bool operator==(const SetLoadout&) const = default;
};
struct ChangeShip {
  std::string ship;
  bool operator==(const ChangeShip&) const = default;
};
struct ArmingDone {
  bool operator==(const ArmingDone&) const = default;
};
struct Resume {
  bool operator==(const Resume&) const = default;
};
struct LeaveMatch {
  bool operator==(const LeaveMatch&) const = default;
};
struct Quit {
  bool operator==(const Quit&) const = default;
};
struct ApplyDisplaySettings {
  bool operator==(const ApplyDisplaySettings&) const = default;
};
struct OpenLink {
  std::string url;
  bool operator==(const OpenLink&) const = default;
};
struct Relaunch {
  bool operator==(const Relaunch&) const = default;
};
struct SendBugReport {
  std::string text;
  bool operator==(const SendBugReport&) const = default;
};
struct CloseBugReport {
  bool operator==(const CloseBugReport&) const = default;
};
struct SendFeedback {
  std::string text;
  // It defaults to 4 on the 1..5 scale, so a feedback action built without a rating still carries
  // a value in range.
  uint8_t rating = 4;  // 1..5
  bool operator==(const SendFeedback&) const = default;
};
struct CloseFeedback {
  bool operator==(const CloseFeedback&) const = default;
};
struct NeverAskFeedback {
  bool operator==(const NeverAskFeedback&) const = default;
};
}  // namespace action

using MenuAction =
    std::variant<action::StartPractice, action::Connect, action::ConnectWithSeat, action::JoinLesson, action::TakeSeat,
                 action::Ready, action::SetLoadout, action::ChangeShip, action::ArmingDone, action::Resume,
                 action::LeaveMatch, action::Quit, action::ApplyDisplaySettings, action::OpenLink, action::Relaunch,
                 action::SendBugReport, action::CloseBugReport, action::SendFeedback, action::CloseFeedback,
                 action::NeverAskFeedback>;

}  // namespace hv::menu
