#pragma once
#include "Phone/PhoneBoardHost.h"
#include "Platform/WindowStage.h"

#include <QString>

class SessionStore;
struct SessionStoreConfig;

// The phone board's window in the running desk: the one host over the real window stage,
// shown and fed by the session's board state, carrying the gesture tip, and known to the
// shell so that the main-window opener and another desk's activation bring the board forward
// while it is up. Made before the session and gone after it. Main thread.
class DeskPhoneBoard
{
public:
    DeskPhoneBoard();
    ~DeskPhoneBoard();
    DeskPhoneBoard(const DeskPhoneBoard &) = delete;
    DeskPhoneBoard &operator=(const DeskPhoneBoard &) = delete;

    // The session about to be made shows its board here and leaves its snapshot in the trace
    // folder.
    void prepare(SessionStoreConfig &config);
    // The session once made: its gesture tip writes over the board.
    void attach(SessionStore &session);

    [[nodiscard]] PhoneBoardHost &host() { return m_host; }
    // The board up and in charge of the screen: brought forward. Whether it was.
    static bool orderFrontIfUp();

    // Where the latest board picture is kept for a look after the fact: beside the status
    // trace, private to the user; empty without a trace folder.
    [[nodiscard]] static QString snapshotPath();

private:
    QtWindowStage m_stage;
    PhoneBoardHost m_host;
};
