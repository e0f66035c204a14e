#pragma once

// The account this process runs as, for the decisions that differ for a
// service account (Windows); kept apart from the Win32 calls so that every
// platform can test them.
namespace pub {

enum class Account { User, LocalSystem, LocalService, NetworkService };

// What the process token says (Windows); User elsewhere.
Account processAccount();

// A computer start-up script or a deployment agent's service runs the tool
// as a service account: its PATH is the machine's, which installers extend
// with folders that ordinary users may be able to write, so it takes the
// programs it runs from the system folder only. A user's own session,
// elevated or not, keeps its own PATH.
inline bool systemToolsOnly(Account account) { return account != Account::User; }

}  // namespace pub
