// The group name and notice editor against the local platform: what typing
// and pasting may do at the limits (surrogate pairs included), what a save
// sends, what a refusal leaves, and the rights it follows.
#include "ChatListTestSupport.h"

#include "Messages/Text/ZantoTextView.h"
#include "ChatList/Groups/ZantoChatNameChangeViewController.h"
#include "ChatList/Groups/ZantoGroupAuthChange.h"
#include "ChatList/Groups/ZantoKeyBoardAddView.h"
#include "ChatList/Groups/ZantoTextField.h"
#include "ChatList/Settings/ZantoChatSettingViewController.h"
#include "Network/ZantoNetworkNotifications.h"
#include "Core/ZantoCommonUtil.h"
#include "Databases/ZantoGroupDataMng.h"
#include "Platform/UIKit/BarButtonItem.h"
#include "Platform/UIKit/Button.h"
#include "Widgets/ZantoProgressHUD.h"
#include "Widgets/ZantoToast.h"

#include <QtCore/QJsonArray>
#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>
#include <QtGui/QInputMethodEvent>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>

using namespace Qt::Literals::StringLiterals;
using ZantoPlatform::ViewController;

namespace {

const QString kGroup = u"g2001"_s; // qev1001 owns it, qev1002 administers it, qev1003 is a member
const QString kEmoji = u"\U0001F600"_s; // two UTF-16 units

// Builds the string by plain concatenation, so a count of zero or less gives an empty string. Each
// CJK character used in these tests is one UTF-16 unit, so repeat(u"群"_s, 29) is 29 units, while
// repeat(kEmoji, 2) would be 4.
QString repeat(const QString &unit, int count)
{
    QString out;
    for (int i = 0; i < count; ++i)
        out += unit;
    return out;
}

// Walks the UTF-16 units and reports any surrogate without its partner. A high surrogate must be
// followed at once by a low one. A low surrogate reached on its own is stray. Example: a name cut
// after the high half of kEmoji returns true.
bool hasLoneSurrogate(const QString &text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c.isHighSurrogate()) {
            // The bounds test comes first, so a high surrogate at the very end is reported instead
            // of reading past the string.
            if (i + 1 >= text.size() || !text.at(i + 1).isLowSurrogate())
                return true;
            // Steps over the low half of a valid pair so the next pass does not take it for a
            // stray low surrogate.
            ++i;
        } else if (c.isLowSurrogate()) {
            return true;
        }
    }
    return false;
}

// A committed input method string: how an emoji arrives.
void commit(QWidget *input, const QString &text)
{
    // Only a commit string is set, with no preedit. The whole text is inserted as one input, so
    // the editor's length check has to accept or refuse all of it at once.
    QInputMethodEvent event;
    event.setCommitString(text);
    // sendEvent delivers the event synchronously, so the field's text can be checked on the very
    // next line.
    QCoreApplication::sendEvent(input, &event);
}

// Marks the user as a group member and sets only the two edit rights. Every other field of the
// config keeps its default.
ZantoGroupAuthConfig editorRights(bool name, bool notice)
{
    ZantoGroupAuthConfig auth;
    auth.isGroupMember = true;
    auth.canModifyGroupName = name;
    auth.canModifyGroupNotice = notice;
    return auth;
}

// Each test gets a fresh local platform, an HTTP configuration pointing at it, and a Result that
// the editor's completion block fills.
class ZantoChatNameChangeTest : public ChatListTestCase
{
protected:
    void SetUp() override
    {
        ChatListTestCase::SetUp();
        // A platform of its own: the renames here must not leak into other suites.
        ASSERT_TRUE(m_platform.start());
        m_config.qevOpenAPIDomain = m_platform.httpBase();
        // The provider hands out this fixture's own config, so every request the editor makes goes
        // to this test's platform.
        ZantoHttpUtil::sharedHttpUtil()->setParamConfigProvider([this] { return &m_config; });
    }

    void TearDown() override
    {
        ZantoToast::initLoaded();
        ChatListTestCase::TearDown();
    }

    // Records what the editor hands back on a successful save. calls counts invocations, so a test
    // can wait for exactly one save or assert that none happened.
    struct Result
    {
        int calls = 0;
        QString name;
        QString brief;
        QVariantMap result;
    };

    // Type 0 opens the name editor (nameTextField) and type 1 opens the notice editor
    // (briefTextView), as the tests below use them. The group record belongs to the current
    // runtime user, so switching users must happen before this call.
    ZantoChatNameChangeViewController *openEditor(qint64 type, const QString &name, const QString &brief,
                                                  const ZantoGroupAuthConfig &auth)
    {
        auto group = std::make_shared<ZantoGroupData>();
        group->qevUserId = ZantoRuntimeState::qevUserId();
        group->groupId = kGroup;
        group->name = name;
        group->brief = brief;
        auto editor = ViewController::make<ZantoChatNameChangeViewController>();
        editor->setType(type);
        editor->setGroupItem(group);
        editor->setGroupAuthConfig(auth);
        // The block overwrites the stored name, brief and result on each call. calls keeps
        // counting across every editor a test opens, so a loop must compare it with a running
        // total.
        editor->setBlock([this](const QString &n, const QString &b, const QVariantMap &r) {
            ++result.calls;
            result.name = n;
            result.brief = b;
            result.result = r;
        });
        // The raw pointer is kept before release() gives up the unique_ptr's hold. After the push,
        // tests use it to reach the editor. Once the editor may have closed, they only compare it
        // through editorShown.
        ZantoChatNameChangeViewController *raw = editor.get();
        hostNav->pushViewController(editor.release(), false);
        // The push is not animated. Waiting for the transition to end means the editor is on the
        // stack before the test touches its fields.
        waitUntil([this] { return !hostNav->isTransitioning(); });
        return raw;
    }

    // The editor counts as closed as soon as it is no longer on the navigation stack.
    bool editorShown(ZantoChatNameChangeViewController *editor) const
    {
        return hostNav->viewControllers().contains(editor);
    }

    // Every toast text under the window (the top window's and the editor's).
    QStringList toastTexts() const
    {
        QStringList texts;
        const auto huds = window->findChildren<ZantoProgressHUD *>();
        for (ZantoProgressHUD *hud : huds) {
            // A HUD still found as a child but no longer listed for its parent is being hidden, so
            // its text must not count.
            if (!ZantoProgressHUD::allHUDsForView(hud->parentWidget()).contains(hud))
                continue; // on its way out
            // HUDs with empty details text are skipped, so a toast without text never shows up in
            // the list.
            if (!hud->detailsLabelText().isEmpty())
                texts.append(hud->detailsLabelText());
        }
        return texts;
    }

    // Hides every HUD at once, without animation, for each parent that has one. Tests call this
    // before each case so that a toast left by the previous case is not counted.
    void clearToasts()
    {
        for (ZantoProgressHUD *hud : window->findChildren<ZantoProgressHUD *>())
            ZantoProgressHUD::hideAllHUDsForView(hud->parentWidget(), false);
    }

    // Sends a JSON POST through the fixture's own network manager, not the app's HTTP util. It
    // then spins the event loop for up to ten seconds. A reply that is not a JSON object comes
    // back as an array. Anything unparsable comes back as an empty array.
    QJsonValue platformPost(const QString &path, const QJsonObject &body)
    {
        QNetworkRequest request(QUrl(m_platform.httpBase() + path));
        request.setHeader(QNetworkRequest::ContentTypeHeader, u"application/json"_s);
        QNetworkReply *reply = m_manager.post(request, QJsonDocument(body).toJson());
        // The wait's result is not checked. On timeout, readAll returns whatever has arrived, and
        // that parses as an empty array.
        waitUntil([reply] { return reply->isFinished(); }, 10000);
        const QJsonDocument doc = QJsonDocument::fromJson(reply->readAll());
        reply->deleteLater();
        return doc.isObject() ? QJsonValue(doc.object()) : QJsonValue(doc.array());
    }

    QJsonObject platformGroup()
    {
        // Always asks as qev1001, the owner. This reads the group's stored state even when the
        // test acts as another user. Missing keys fold into an empty object, so a failed lookup
        // shows up as an empty name.
        return platformPost(u"/msg/getGroupInfo.htm"_s, {{u"groupId"_s, kGroup}, {u"userId"_s, u"qev1001"_s}})
            .toObject()
            .value(u"data"_s)
            .toObject()
            .value(u"mpGroup"_s)
            .toObject();
    }

    // The bodies of the requests the platform received on `path`.
    QList<QJsonObject> requestsTo(const QString &path)
    {
        // The platform's request log for one path, fetched with the same blocking wait as
        // platformPost.
        QNetworkReply *reply = m_manager.get(QNetworkRequest(QUrl(m_platform.httpBase() + u"/test/requests?path="_s + path)));
        waitUntil([reply] { return reply->isFinished(); }, 10000);
        const QJsonArray items = QJsonDocument::fromJson(reply->readAll()).array();
        reply->deleteLater();
        QList<QJsonObject> bodies;
        for (const QJsonValue &item : items)
            bodies.append(QJsonDocument::fromJson(item.toObject().value(u"body"_s).toString().toUtf8()).object());
        return bodies;
    }

    // Fixes the platform's next reply on path with status 200. The editor therefore sees a
    // transport success and has to act on the JSON body alone.
    void cannedReply(const QString &path, const QJsonObject &reply)
    {
        platformPost(u"/test/setReply"_s,
                     {{u"path"_s, path},
                      {u"status"_s, 200},
                      {u"contentType"_s, u"application/json"_s},
                      {u"body"_s, QString::fromUtf8(QJsonDocument(reply).toJson(QJsonDocument::Compact))}});
    }

    LocalPlatform m_platform;
    ZantoParamConfig m_config;
    // Kept apart from the app's HTTP util so that the test's own queries of the platform do not
    // mix with the editor's requests.
    QNetworkAccessManager m_manager;
    Result result;
};

// ---------------------------------------------------------------- name typing

TEST_F(ZantoChatNameChangeTest, NameTypingStopsAtThirtyUnitsWithoutSplittingAPair)
{
    // before is placed in the field with the cursor at its end. accepted says whether the
    // committed text must then appear whole after it.
    struct Case
    {
        const char *label;
        QString before;
        QString typed; // committed at the end, as one input
        bool accepted;
    };
    const QString c29 = repeat(u"群"_s, 29);
    const QString c28 = repeat(u"群"_s, 28);
    // The limit is 30 units. 29+1=30 is kept and 30+1=31 is refused. 28 plus the 2-unit emoji is
    // exactly 30. 29+2=31 is refused whole instead of keeping the high half. 29 plus "ab" is
    // refused whole instead of keeping "a".
    const Case cases[] = {
        {"30th character", c29, u"名"_s, true},
        {"31st character", repeat(u"群"_s, 30), u"名"_s, false},
        {"emoji ending at 30", c28, kEmoji, true},
        {"emoji crossing 30", c29, kEmoji, false},
        {"two characters from 29", c29, u"ab"_s, false},
        {"emoji into an empty name", QString(), kEmoji, true},
    };
    ZantoChatNameChangeViewController *editor = openEditor(0, u"研发群"_s, QString(), editorRights(true, true));
    ZantoTextField *field = editor->nameTextField();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        field->setText(c.before);
        // The cursor goes to the end so the commit appends instead of inserting at the start.
        field->setCursorPosition(int(c.before.size()));
        // Earlier cases leave toasts behind, so they are cleared first and the check below sees
        // only this commit's toast.
        clearToasts();
        commit(field, c.typed);
        // A refusal must leave the text exactly as it was, with no partial insert.
        EXPECT_EQ(field->text(), c.accepted ? c.before + c.typed : c.before);
        EXPECT_FALSE(hasLoneSurrogate(field->text()));
        // The limit toast must appear exactly when the input is refused, and never when it is
        // accepted.
        EXPECT_EQ(toastTexts().contains(u"最多可输入30个字"_s), !c.accepted);
    }
}

TEST_F(ZantoChatNameChangeTest, OverlongNameFromElsewhereCanBeShortened)
{
    // A name longer than the editor allows: deleting is not refused, and the
    // first edit cuts it to 30 units, never inside a pair.
    const QString name = repeat(u"名"_s, 29) + kEmoji + repeat(u"长"_s, 5);
    // The name is 29+2+5=36 units. Opening shows it uncut.
    ZantoChatNameChangeViewController *editor = openEditor(0, name, QString(), editorRights(true, true));
    ZantoTextField *field = editor->nameTextField();
    EXPECT_EQ(field->text(), name);
    field->setCursorPosition(int(name.size()));
    QTest::keyClick(field, Qt::Key_Backspace);
    // Deleting one unit would leave 35. Cutting to 30 would then fall between the emoji's two
    // halves, so the emoji goes too and 29 units remain.
    EXPECT_EQ(field->text(), repeat(u"名"_s, 29));
    EXPECT_TRUE(toastTexts().contains(u"最多可输入30个字"_s));
    // Growing it back past the limit is refused again.
    commit(field, kEmoji);
    // 29 units plus the 2-unit emoji is 31, so the commit is refused again.
    EXPECT_EQ(field->text(), repeat(u"名"_s, 29));
}

TEST_F(ZantoChatNameChangeTest, NamePasteOverTheLimitIsRefusedWhole)
{
    ZantoChatNameChangeViewController *editor = openEditor(0, QString(), QString(), editorRights(true, true));
    ZantoTextField *field = editor->nameTextField();
    field->setText(QString());
    QGuiApplication::clipboard()->setText(repeat(u"名"_s, 29) + kEmoji);
    // 29+2=31 units are refused whole. The field stays empty instead of keeping the first 29.
    field->paste();
    EXPECT_TRUE(field->text().isEmpty());
    EXPECT_TRUE(toastTexts().contains(u"最多可输入30个字"_s));

    // The field is still empty here. 28+2 fills it to exactly 30, so the paste goes in whole.
    QGuiApplication::clipboard()->setText(repeat(u"名"_s, 28) + kEmoji);
    field->paste();
    EXPECT_EQ(field->text().size(), 30);
    EXPECT_FALSE(hasLoneSurrogate(field->text()));
}

TEST_F(ZantoChatNameChangeTest, SaveButtonFollowsBlankness)
{
    // Only the name right is granted, which is all the name editor needs. Save starts enabled
    // because the initial name is not blank.
    ZantoChatNameChangeViewController *editor = openEditor(0, u"研发群"_s, QString(), editorRights(true, false));
    ZantoTextField *field = editor->nameTextField();
    EXPECT_TRUE(editor->isSaveEnabled());
    field->selectAll();
    QTest::keyClick(field, Qt::Key_Backspace);
    EXPECT_TRUE(field->text().isEmpty());
    EXPECT_FALSE(editor->isSaveEnabled());
    // Blanks alone do not enable Save, so the state follows the text without its whitespace, not
    // its length.
    commit(field, u"  "_s);
    EXPECT_FALSE(editor->isSaveEnabled());
    QTest::keyClicks(field, u"a"_s);
    EXPECT_TRUE(editor->isSaveEnabled());
}

// ---------------------------------------------------------------- name saving

TEST_F(ZantoChatNameChangeTest, RenameIsSavedOnThePlatformAndHandedBack)
{
    ZantoChatNameChangeViewController *editor = openEditor(0, u"研发群"_s, QString(), editorRights(true, true));
    // Thirty units, an emoji last, with blanks around that are not sent.
    const QString name = repeat(u"新"_s, 28) + kEmoji;
    // setText puts all 33 units in the field. The save trims them to the 30 units that are checked
    // and sent.
    editor->nameTextField()->setText(u"  "_s + name + u" "_s);
    // Called directly with no sender, as a tap on the save button would.
    editor->saveAction(nullptr);
    ASSERT_TRUE(waitUntil([this] { return result.calls == 1; }, 10000));
    EXPECT_EQ(result.name, name);
    // The name editor hands back a null brief, not an empty one, so the caller can tell which
    // field changed.
    EXPECT_TRUE(result.brief.isNull());
    // The result map carries the platform's reply fields, a message id and a send time.
    EXPECT_FALSE(result.result.value(u"msgId"_s).toString().isEmpty());
    EXPECT_TRUE(result.result.contains(u"sendTime"_s));
    EXPECT_TRUE(waitUntil([&] { return !editorShown(editor); }));
    EXPECT_EQ(platformGroup().value(u"name"_s).toString(), name);

    // Exactly one rename request is sent. It names the group and the acting user and carries no
    // brief key at all.
    const QList<QJsonObject> sent = requestsTo(u"/msg/modifyQevGroup.htm"_s);
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent.first().value(u"name"_s).toString(), name);
    EXPECT_EQ(sent.first().value(u"groupId"_s).toString(), kGroup);
    EXPECT_EQ(sent.first().value(u"userId"_s).toString(), u"qev1001"_s);
    EXPECT_TRUE(sent.first().value(u"userName"_s).isString());
    EXPECT_FALSE(sent.first().contains(u"brief"_s));
}

TEST_F(ZantoChatNameChangeTest, AdministratorMayRenameToo)
{
    // The user is switched before openEditor, so both the group record and the request use the
    // administrator.
    ZantoRuntimeState::setQevUserId(u"qev1002"_s);
    ZantoChatNameChangeViewController *editor = openEditor(0, u"研发群"_s, QString(), editorRights(true, true));
    editor->nameTextField()->setText(u"管理员改的名"_s);
    editor->saveAction(nullptr);
    ASSERT_TRUE(waitUntil([this] { return result.calls == 1; }, 10000));
    EXPECT_EQ(platformGroup().value(u"name"_s).toString(), u"管理员改的名"_s);
}

TEST_F(ZantoChatNameChangeTest, NameSaveChecksBeforeSending)
{
    struct Case
    {
        const char *label;
        QString text;
        // All three checks run before any request is sent.
        QString toast; // empty: the editor closes without a request
    };
    // Blank covers any whitespace, including a newline and U+2006. 31 units gets the range
    // message. A name that matches the current one once trimmed closes the editor without sending
    // anything.
    const Case cases[] = {
        {"blank", u" \n\u2006 "_s, u"请输入群名称"_s},
        {"31 units", repeat(u"名"_s, 31), u"请输入2-30个字的群名称，便于沟通！"_s},
        {"unchanged but for blanks", u"  研发群 "_s, QString()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        ZantoChatNameChangeViewController *editor = openEditor(0, u"研发群"_s, QString(), editorRights(true, true));
        editor->nameTextField()->setText(c.text);
        editor->saveAction(nullptr);
        // The checks decide synchronously, so no save is in progress after a rejection or after
        // the unchanged close.
        EXPECT_FALSE(editor->isSaving());
        if (c.toast.isEmpty()) {
            EXPECT_TRUE(waitUntil([&] { return !editorShown(editor); }));
        } else {
            EXPECT_TRUE(toastTexts().contains(c.toast));
            EXPECT_TRUE(editorShown(editor));
            // Each rejected case pops its editor by hand, so the next case opens a fresh one.
            hostNav->popViewController(false);
            waitUntil([this] { return !hostNav->isTransitioning(); });
        }
    }
    // None of the three cases reached the completion block or the platform, and the stored name is
    // unchanged.
    EXPECT_EQ(result.calls, 0);
    EXPECT_TRUE(requestsTo(u"/msg/modifyQevGroup.htm"_s).isEmpty());
    EXPECT_EQ(platformGroup().value(u"name"_s).toString(), u"研发群"_s);
}

TEST_F(ZantoChatNameChangeTest, RefusedRenameShowsThePlatformsTextAndChangesNothing)
{
    // A member whose rights are stale: the editor lets them try, the
    // platform says no.
    ZantoRuntimeState::setQevUserId(u"qev1003"_s);
    ZantoChatNameChangeViewController *editor = openEditor(0, u"研发群"_s, QString(), editorRights(true, true));
    editor->nameTextField()->setText(u"不该改成的名"_s);
    editor->saveAction(nullptr);
    // The toast text comes from the platform's refusal. The wait allows up to ten seconds for the
    // round trip.
    ASSERT_TRUE(waitUntil([this] { return toastTexts().contains(u"您没有权限进行此操作"_s); }, 10000));
    EXPECT_EQ(result.calls, 0);
    EXPECT_TRUE(editorShown(editor));
    // The typed name stays in the field so the user can try again.
    EXPECT_EQ(editor->nameTextField()->text(), u"不该改成的名"_s);
    EXPECT_EQ(platformGroup().value(u"name"_s).toString(), u"研发群"_s);
    // The refusal stores nothing locally for this member.
    EXPECT_EQ(ZantoGroupDataMng::sharedGroupDataMng()->getGroup(u"qev1003"_s, kGroup), nullptr);
}

TEST_F(ZantoChatNameChangeTest, FailureWithoutMessageShowsNoToast)
{
    // success 0 with an empty message makes a refusal that has no text to show.
    cannedReply(u"/msg/modifyQevGroup.htm"_s, {{u"success"_s, 0}, {u"message"_s, u""_s}});
    ZantoChatNameChangeViewController *editor = openEditor(0, u"研发群"_s, QString(), editorRights(true, true));
    editor->nameTextField()->setText(u"新名字"_s);
    editor->saveAction(nullptr);
    // The request is asynchronous, so saving is already in progress when saveAction returns. The
    // test then waits until it clears.
    EXPECT_TRUE(editor->isSaving());
    ASSERT_TRUE(waitUntil([editor] { return !editor->isSaving(); }, 10000));
    EXPECT_EQ(requestsTo(u"/msg/modifyQevGroup.htm"_s).size(), 1);
    EXPECT_EQ(result.calls, 0);
    EXPECT_TRUE(editorShown(editor));
    EXPECT_TRUE(toastTexts().isEmpty());
}

// ---------------------------------------------------------------- notice

TEST_F(ZantoChatNameChangeTest, NoticeTypingAndPastingStopAtOneHundredFifty)
{
    // Type 1 opens the notice editor, which has a 150-unit limit.
    ZantoChatNameChangeViewController *editor = openEditor(1, u"研发群"_s, QString(), editorRights(true, true));
    ZantoTextView *notice = editor->briefTextView();
    const QString c149 = repeat(u"公"_s, 149);

    struct Case
    {
        const char *label;
        QString before;
        QString input;
        // paste takes the pasteText path, which trims to the room left. Otherwise the text is
        // committed, and an over-limit commit is refused whole.
        bool paste;
        QString after;
        bool toast;
    };
    // Typing: 149+1=150 is kept, and both 150+1 and 149+2 are refused with a toast. 148 plus the
    // emoji is exactly 150. Pasting: with one unit left, the 2-unit emoji does not fit, so nothing
    // goes in. 140+20 keeps 10 x. With three units left, "a" plus the emoji fill them and "b" is
    // dropped. Pastes are cut silently, without a toast.
    const Case cases[] = {
        {"150th typed", c149, u"告"_s, false, c149 + u"告"_s, false},
        {"151st typed", c149 + u"告"_s, u"告"_s, false, c149 + u"告"_s, true},
        {"emoji typed across 150", c149, kEmoji, false, c149, true},
        {"emoji typed up to 150", repeat(u"公"_s, 148), kEmoji, false, repeat(u"公"_s, 148) + kEmoji, false},
        {"paste cut before an emoji", c149, kEmoji + u"abc"_s, true, c149, false},
        {"paste cut to the room left", repeat(u"公"_s, 140), repeat(u"x"_s, 20), true,
         repeat(u"公"_s, 140) + repeat(u"x"_s, 10), false},
        {"paste keeps a whole emoji", repeat(u"公"_s, 147), u"a"_s + kEmoji + u"b"_s, true,
         repeat(u"公"_s, 147) + u"a"_s + kEmoji, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        notice->setText(c.before);
        // The cursor moves to the end so typing or pasting appends to before.
        QTextCursor end = notice->textCursor();
        end.movePosition(QTextCursor::End);
        notice->setTextCursor(end);
        clearToasts();
        if (c.paste)
            notice->pasteText(c.input);
        else
            commit(notice, c.input);
        EXPECT_EQ(notice->plainText(), c.after);
        EXPECT_FALSE(hasLoneSurrogate(notice->plainText()));
        EXPECT_EQ(toastTexts().contains(u"最多可输入150个字"_s), c.toast);
    }

    // At the limit a selection may still be deleted.
    notice->setText(c149 + u"告"_s);
    QTextCursor select = notice->textCursor();
    select.setPosition(0);
    select.setPosition(10, QTextCursor::KeepAnchor);
    notice->setTextCursor(select);
    QTest::keyClick(notice, Qt::Key_Backspace);
    EXPECT_EQ(notice->plainText().size(), 140);
}

TEST_F(ZantoChatNameChangeTest, NoticeOfOneHundredFiftyCharactersIsSaved)
{
    ZantoChatNameChangeViewController *editor = openEditor(1, u"研发群"_s, u"研发讨论"_s, editorRights(true, true));
    // 148 units plus the emoji is 150. The trailing newline makes 151 in the view, and the save
    // trims it off before checking and sending.
    const QString brief = repeat(u"告"_s, 148) + kEmoji;
    editor->briefTextView()->setText(brief + u"\n"_s);
    editor->saveAction(nullptr);
    ASSERT_TRUE(waitUntil([this] { return result.calls == 1; }, 10000));
    EXPECT_EQ(result.brief, brief);
    // The notice editor hands back a null name, mirroring the name editor's null brief.
    EXPECT_TRUE(result.name.isNull());
    EXPECT_TRUE(waitUntil([&] { return !editorShown(editor); }));
    EXPECT_EQ(platformGroup().value(u"brief"_s).toString(), brief);
}

TEST_F(ZantoChatNameChangeTest, EmptyNoticeIsSentAsEmptyText)
{
    struct Case
    {
        const char *label;
        QString current;
    };
    // Over an existing notice, and over none at all (null is not "").
    const Case cases[] = {{"existing", u"研发讨论"_s}, {"none", QString()}};
    // Result is shared by both editors in the loop, so each pass waits for the running total of
    // calls.
    int expected = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        ZantoChatNameChangeViewController *editor = openEditor(1, u"研发群"_s, c.current, editorRights(true, true));
        // Two blanks trim to an empty notice, which is still sent and not refused.
        editor->briefTextView()->setText(u"  "_s);
        editor->saveAction(nullptr);
        ++expected;
        ASSERT_TRUE(waitUntil([&] { return result.calls == expected; }, 10000));
        EXPECT_EQ(result.brief, u""_s);
        // The notice comes back as an empty string, not a null one, even when the notice it
        // replaced was null.
        EXPECT_FALSE(result.brief.isNull());
        EXPECT_TRUE(waitUntil([&] { return !editorShown(editor); }));
    }
    const QList<QJsonObject> sent = requestsTo(u"/msg/modifyGroupBrief.htm"_s);
    // One request per editor. Each carries brief as an empty JSON string, not null and not left
    // out, and carries no name.
    ASSERT_EQ(sent.size(), 2);
    for (const QJsonObject &body : sent) {
        EXPECT_TRUE(body.value(u"brief"_s).isString());
        EXPECT_EQ(body.value(u"brief"_s).toString(), u""_s);
        EXPECT_FALSE(body.contains(u"name"_s));
    }
    EXPECT_EQ(platformGroup().value(u"brief"_s).toString(), u""_s);
}

TEST_F(ZantoChatNameChangeTest, NoticeOverTheLimitAtSaveIsNotSent)
{
    ZantoChatNameChangeViewController *editor = openEditor(1, u"研发群"_s, QString(), editorRights(true, true));
    // setText bypasses the typing limit, so 151 units reach the save check. That check refuses
    // them with its own message and sends nothing.
    editor->briefTextView()->setText(repeat(u"告"_s, 151));
    editor->saveAction(nullptr);
    EXPECT_FALSE(editor->isSaving());
    EXPECT_TRUE(toastTexts().contains(u"群公告最多输入150个字"_s));
    EXPECT_TRUE(editorShown(editor));
    EXPECT_TRUE(requestsTo(u"/msg/modifyGroupBrief.htm"_s).isEmpty());
}

// ---------------------------------------------------------------- rights

TEST_F(ZantoChatNameChangeTest, WithoutTheRightTheTextIsReadOnly)
{
    // The name editor without the name right shows the name but disables the field and Save. The
    // notice right does not matter to it.
    ZantoChatNameChangeViewController *name = openEditor(0, u"研发群"_s, u"研发讨论"_s, editorRights(false, true));
    EXPECT_EQ(name->nameTextField()->text(), u"研发群"_s);
    EXPECT_FALSE(name->nameTextField()->isEnabled());
    EXPECT_FALSE(name->isSaveEnabled());
    hostNav->popViewController(false);
    waitUntil([this] { return !hostNav->isTransitioning(); });

    // The same rule applies to the notice editor: without the notice right its view is read-only
    // and Save is disabled.
    ZantoChatNameChangeViewController *notice = openEditor(1, u"研发群"_s, u"研发讨论"_s, editorRights(true, false));
    EXPECT_EQ(notice->briefTextView()->plainText(), u"研发讨论"_s);
    EXPECT_FALSE(notice->briefTextView()->isEditable());
    EXPECT_FALSE(notice->isSaveEnabled());
}

TEST_F(ZantoChatNameChangeTest, RightsNotificationClosesOnlyForTheRightInQuestion)
{
    ZantoChatNameChangeViewController *editor = openEditor(1, u"研发群"_s, QString(), editorRights(true, true));
    // Posts the rights-change notification with the group id and the new config wrapped in a
    // QVariant.
    auto post = [](const QString &group, const ZantoGroupAuthConfig &auth) {
        ZantoCommonUtil::postNotificationName(
            ZantoGroupAuthChange::notificationName(),
            QVariantMap{{u"groupId"_s, group}, {u"groupAuth"_s, QVariant::fromValue(auth)}});
    };
    // A change for another group, or for the same group but only the name right, leaves the notice
    // editor open.
    post(u"g2002"_s, editorRights(false, false));
    post(kGroup, editorRights(false, true)); // the name right is not this editor's
    // A payload that is a plain string instead of a map must be ignored.
    ZantoCommonUtil::postNotificationName(ZantoGroupAuthChange::notificationName(), u"garbage"_s);
    EXPECT_TRUE(editorShown(editor));
    // Losing the notice right is the one change that closes this notice editor.
    post(kGroup, editorRights(true, false));
    EXPECT_TRUE(waitUntil([&] { return !editorShown(editor); }));
}

TEST_F(ZantoChatNameChangeTest, TouchOutsideTheFieldPutsTheKeyboardAway)
{
    ZantoChatNameChangeViewController *editor = openEditor(0, u"研发群"_s, QString(), editorRights(true, true));
    // The window is activated so the field can take focus. Focus may arrive later, hence the wait.
    window->activateWindow();
    // The qualified call uses QWidget's own setFocus, whatever setFocus the field's class may
    // declare.
    editor->nameTextField()->QWidget::setFocus();
    ASSERT_TRUE(waitUntil([editor] { return editor->nameTextField()->hasFocus(); }));
    // The click lands on the editor's view at a point away from the field, and that alone must
    // take focus from the field.
    QTest::mouseClick(editor->view(), Qt::LeftButton, {}, QPoint(200, 300));
    EXPECT_FALSE(editor->nameTextField()->hasFocus());
}

TEST_F(ZantoChatNameChangeTest, KeyboardBarFollowsTheKeyboardAndEndsTheNotice)
{
    ZantoChatNameChangeViewController *editor = openEditor(1, u"研发群"_s, QString(), editorRights(true, true));
    QWidget *view = editor->view();
    ZantoKeyBoardAddView *bar = editor->finshView();
    ASSERT_NE(bar, nullptr);
    // Hidden just below the visible area; the notice ends there.
    EXPECT_EQ(bar->y(), view->height());
    EXPECT_EQ(editor->briefTextView()->height(), view->height());

    window->activateWindow();
    editor->briefTextView()->setFocus();
    // On focus the bar rises by 35 and the notice shrinks by the same 35, so the text ends where
    // the bar begins. Both move asynchronously, hence the waits.
    ASSERT_TRUE(waitUntil([&] { return bar->y() == view->height() - 35; }));
    EXPECT_TRUE(waitUntil([&] { return editor->briefTextView()->height() == view->height() - 35; }));

    // The bar's finish button ends editing: focus leaves the notice, and the bar and the notice
    // return to their resting positions.
    QTest::mouseClick(bar->finishBtn(), Qt::LeftButton);
    EXPECT_FALSE(editor->briefTextView()->hasFocus());
    EXPECT_TRUE(waitUntil([&] { return bar->y() == view->height(); }));
    EXPECT_TRUE(waitUntil([&] { return editor->briefTextView()->height() == view->height(); }));
}

// ---------------------------------------------------------------- from the settings screen

class ZantoChatNameChangeFromSettingsTest : public ZantoChatNameChangeTest
{
protected:
    void SetUp() override
    {
        ZantoChatNameChangeTest::SetUp();
        // Collects the object map of every chat-changed notification so tests can check what a
        // save posted.
        m_observer = ZantoPlatform::NotificationCenter::defaultCenter().addObserver(
            ZantoChatChangedNotification, nullptr,
            [this](const ZantoPlatform::Notification &n) { chatChanges.append(n.object.toMap()); });
    }
    void TearDown() override
    {
        // The observer is removed before the base teardown, so the lambda capturing this fixture
        // cannot run after the fixture is gone.
        ZantoPlatform::NotificationCenter::defaultCenter().removeObserver(m_observer);
        ZantoChatNameChangeTest::TearDown();
    }

    // The settings of the group, loaded from the platform, with the editor
    // of `row` opened from it.
    ZantoChatNameChangeViewController *openFromSettings(int row, const ZantoGroupAuthConfig &auth)
    {
        const QString me = ZantoRuntimeState::qevUserId();
        auto settings = ViewController::make<ZantoChatSettingViewController>();
        settings->setIsGroup(true);
        settings->setTagCode(u"groupChat"_s);
        settings->setGroupId(kGroup);
        settings->setChatId(ZantoChatListDataMng::getChatListId(me, 0, kGroup));
        settings->setGroupAuthConfig(auth);
        ZantoChatSettingViewController *raw = settings.get();
        hostNav->pushViewController(settings.release(), false);
        // The settings screen loads the group from the platform. Opening a row before groupItem
        // arrives would give the editor no platform name or notice.
        EXPECT_TRUE(waitUntil([raw] { return raw->groupItem() != nullptr; }, 10000));
        waitUntil([this] { return !hostNav->isTransitioning(); });
        // Taps the given row, which pushes the editor on top of the settings screen.
        raw->contentViewClick(row);
        waitUntil([this] { return !hostNav->isTransitioning(); });
        // qobject_cast yields nullptr if the top controller is not an editor, which is why each
        // caller asserts the result.
        return qobject_cast<ZantoChatNameChangeViewController *>(hostNav->viewControllers().last());
    }

    QList<QVariantMap> chatChanges;

private:
    // Zero means no observer is held until SetUp registers one.
    ZantoPlatform::NotificationCenter::Token m_observer = 0;
};

TEST_F(ZantoChatNameChangeFromSettingsTest, AcceptedRenameIsStoredAndPosted)
{
    ZantoGroupAuthConfig auth = editorRights(true, true);
    ZantoChatNameChangeViewController *editor = openFromSettings(ZantoChatSettingViewController::NameRow, auth);
    ASSERT_NE(editor, nullptr);
    // The field is filled from the platform's copy of the group, loaded by the settings screen.
    EXPECT_EQ(editor->nameTextField()->text(), u"研发群"_s);
    const QString name = u"新名字"_s + kEmoji;
    editor->nameTextField()->setText(name);
    editor->saveAction(nullptr);
    ASSERT_TRUE(waitUntil([&] { return !editorShown(editor); }, 10000));

    EXPECT_EQ(platformGroup().value(u"name"_s).toString(), name);
    // A save started from settings must also update the local group store for kMe.
    const ZantoGroupDataPtr stored = ZantoGroupDataMng::sharedGroupDataMng()->getGroup(kMe, kGroup);
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->name, name);
    // Picks the posted change with noticeType 4 that carries a msgId.
    const auto renamed = std::find_if(chatChanges.begin(), chatChanges.end(), [](const QVariantMap &m) {
        return m.value(u"noticeType"_s).toInt() == 4 && m.contains(u"msgId"_s);
    });
    ASSERT_NE(renamed, chatChanges.end());
    EXPECT_EQ(renamed->value(u"groupId"_s).toString(), kGroup);
    EXPECT_EQ(renamed->value(u"groupName"_s).toString(), name);
    EXPECT_FALSE(renamed->value(u"msgId"_s).toString().isEmpty());
}

TEST_F(ZantoChatNameChangeFromSettingsTest, AcceptedNoticeIsStoredAndPosted)
{
    ZantoChatNameChangeViewController *editor =
        openFromSettings(ZantoChatSettingViewController::NoticeRow, editorRights(true, true));
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->briefTextView()->plainText(), u"研发讨论"_s);
    // Exactly 150 units, the largest notice allowed, must pass both the editor and the platform.
    const QString brief = repeat(u"告"_s, 150);
    editor->briefTextView()->setText(brief);
    editor->saveAction(nullptr);
    ASSERT_TRUE(waitUntil([&] { return !editorShown(editor); }, 10000));

    EXPECT_EQ(platformGroup().value(u"brief"_s).toString(), brief);
    const ZantoGroupDataPtr stored = ZantoGroupDataMng::sharedGroupDataMng()->getGroup(kMe, kGroup);
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->brief, brief);
    // Picks the posted change with noticeType 8. Its announce field must carry the new notice.
    const auto posted = std::find_if(chatChanges.begin(), chatChanges.end(), [](const QVariantMap &m) {
        return m.value(u"noticeType"_s).toInt() == 8;
    });
    ASSERT_NE(posted, chatChanges.end());
    EXPECT_EQ(posted->value(u"announce"_s).toString(), brief);
    EXPECT_EQ(posted->value(u"groupId"_s).toString(), kGroup);
}

TEST_F(ZantoChatNameChangeFromSettingsTest, RefusedRenameLeavesTheStoreAlone)
{
    // An ordinary member with stale rights that still offer the rename.
    ZantoRuntimeState::setQevUserId(u"qev1003"_s);
    ZantoChatNameChangeViewController *editor =
        openFromSettings(ZantoChatSettingViewController::NameRow, editorRights(true, true));
    ASSERT_NE(editor, nullptr);
    // Changes posted while the settings screen loaded are dropped, so only the save's own posts
    // are checked.
    chatChanges.clear();
    editor->nameTextField()->setText(u"不该改成的名"_s);
    editor->saveAction(nullptr);
    ASSERT_TRUE(waitUntil([this] { return toastTexts().contains(u"您没有权限进行此操作"_s); }, 10000));
    EXPECT_TRUE(editorShown(editor));
    // Unlike the refusal without settings, the store here holds this member's group, loaded by the
    // settings screen. It must keep the old name.
    const ZantoGroupDataPtr stored = ZantoGroupDataMng::sharedGroupDataMng()->getGroup(u"qev1003"_s, kGroup);
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->name, u"研发群"_s);
    // The refusal must post no change with noticeType 4.
    EXPECT_TRUE(std::none_of(chatChanges.begin(), chatChanges.end(), [](const QVariantMap &m) {
        return m.value(u"noticeType"_s).toInt() == 4;
    }));
    EXPECT_EQ(platformGroup().value(u"name"_s).toString(), u"研发群"_s);
}

} // namespace
