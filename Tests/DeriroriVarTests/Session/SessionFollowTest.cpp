/*
 * Checks the wiring between a view and the session it currently holds, as made by
 * SessionFollow::rebind. Each case supplies one way to bind and a function that raises the
 * matching notices on a given session. The same sequence then runs for every case: bind to one
 * session, switch to another, bind again to the same one, let go, and bind once more. The
 * listener's record is emptied at each check, so a reaction left over from an old binding shows up
 * at the step that caused it.
 */
#include "Session/ChatState.h"
#include "Session/RecordsState.h"
#include "Session/SessionStore.h"
#include "Support/Printers.h"
#include "Support/SessionKit.h"
#include "Views/SessionFollow.h"

#include <QStringList>

#include <functional>
#include <utility>

#include <gtest/gtest.h>

namespace {

// Stands in for a view: notes its reactions in the order they come.
class Listener : public QObject {
public:
    void rows() { heard.append(QStringLiteral("rows")); }
    void detail() { heard.append(QStringLiteral("detail")); }
    // Hands over the record and leaves it empty, so each check sees only what was heard since the
    // last one.
    QStringList take() { return std::exchange(heard, {}); }

    QStringList heard;
};

void flipKeyReady(SessionStore &s)
{
    // Negating the present value makes every call a real change. Setting a fixed value could leave
    // the state as it was on the second call.
    s.records()->setKeyReady(!s.records()->keyReady());
}

void tickSystemKey(SessionStore &s)
{
    s.records()->setSystemKeyTick(s.records()->systemKeyTick() + 1);
}

void flipShowAnswerQr(SessionStore &s)
{
    s.chat()->setShowAnswerQR(!s.chat()->showAnswerQR());
}

class SessionFollowTest : public ::testing::Test {
protected:
    // Declared first, so the kit outlives both sessions opened from it.
    SessionKit kit;
    std::unique_ptr<SessionStore> a = kit.open();
    std::unique_ptr<SessionStore> b = kit.open();
};

} // namespace

TEST_F(SessionFollowTest, AViewHearsOnlyTheSessionItHolds)
{
    using SessionFollow::hear;
    struct Case {
        const char *name;
        // Returns whether the held session changed, and updates the held pointer through the
        // reference.
        std::function<bool(Listener &, QPointer<SessionStore> &, SessionStore *)> rebind;
        std::function<void(SessionStore &)> notify; // raises every notice the case hears once
        QStringList heard;
    };
    const Case cases[] = {
        {"one notice",
         [](Listener &v, QPointer<SessionStore> &held, SessionStore *next) {
             return SessionFollow::rebind(&v, held, next, &SessionStore::records, &Listener::rows,
                                          &RecordsState::keyReadyChanged);
         },
         flipKeyReady, {QStringLiteral("rows")}},
        {"several notices of one state object",
         [](Listener &v, QPointer<SessionStore> &held, SessionStore *next) {
             return SessionFollow::rebind(&v, held, next, &SessionStore::records, &Listener::rows,
                                          &RecordsState::keyReadyChanged, &RecordsState::systemKeyTickChanged);
         },
         [](SessionStore &s) {
             flipKeyReady(s);
             tickSystemKey(s);
         },
         {QStringLiteral("rows"), QStringLiteral("rows")}},
        {"two state objects",
         [](Listener &v, QPointer<SessionStore> &held, SessionStore *next) {
             return SessionFollow::rebind(
                 &v, held, next, hear(&SessionStore::records, &Listener::rows, &RecordsState::keyReadyChanged),
                 hear(&SessionStore::chat, &Listener::detail, &ChatState::showAnswerQRChanged));
         },
         [](SessionStore &s) {
             // Raised in the opposite order to the wiring above, so the expected detail, rows
             // shows that reactions follow the notices and not the order of the hear arguments.
             flipShowAnswerQr(s);
             flipKeyReady(s);
         },
         {QStringLiteral("detail"), QStringLiteral("rows")}},
        {"one notice with two reactions, in the order given",
         [](Listener &v, QPointer<SessionStore> &held, SessionStore *next) {
             // Both reactions hang on the same signal. Qt calls connected slots in the order of
             // their connection, so detail has to be wired before rows.
             return SessionFollow::rebind(
                 &v, held, next, hear(&SessionStore::records, &Listener::detail, &RecordsState::keyReadyChanged),
                 hear(&SessionStore::records, &Listener::rows, &RecordsState::keyReadyChanged));
         },
         flipKeyReady, {QStringLiteral("detail"), QStringLiteral("rows")}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Listener view;
        // Starts out null, so the first bind has no old session to let go of.
        QPointer<SessionStore> held;

        ASSERT_TRUE(c.rebind(view, held, a.get()));
        EXPECT_EQ(held.data(), a.get());
        c.notify(*a);
        EXPECT_EQ(view.take(), c.heard);

        // A switch lets go of the old session and hears the new one.
        ASSERT_TRUE(c.rebind(view, held, b.get()));
        EXPECT_EQ(held.data(), b.get());
        // The old session still changes its state here; an empty record shows that the view was
        // disconnected from it.
        c.notify(*a);
        EXPECT_EQ(view.take(), QStringList());
        c.notify(*b);
        EXPECT_EQ(view.take(), c.heard);

        // The same session again is no change: nothing wired twice.
        EXPECT_FALSE(c.rebind(view, held, b.get()));
        EXPECT_EQ(held.data(), b.get());
        // A second wiring would double the record: the first case would hear rows twice instead of
        // once.
        c.notify(*b);
        EXPECT_EQ(view.take(), c.heard);

        // No session: nothing is heard from either.
        ASSERT_TRUE(c.rebind(view, held, nullptr));
        EXPECT_EQ(held.data(), nullptr);
        c.notify(*a);
        c.notify(*b);
        EXPECT_EQ(view.take(), QStringList());

        // Going back to a session that was let go earlier must wire it again, and just once; a
        // connection left from the first bind would add extra entries.
        ASSERT_TRUE(c.rebind(view, held, a.get()));
        c.notify(*a);
        EXPECT_EQ(view.take(), c.heard);
    }
}
