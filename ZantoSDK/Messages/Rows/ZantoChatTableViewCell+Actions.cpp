// What a row does when it is tapped, pressed long or acted on by keys: the
// taps on its parts, the keyboard's activation and links, and its menu.
#include "Messages/Rows/ZantoChatTableViewCell.h"

#include "Core/ZantoDateUtil.h"
#include "Messages/Rows/ZantoChatBubbleView.h"
#include "Messages/Rows/ZantoChatImageView.h"
#include "Messages/Rows/ZantoLabel.h"
#include "Messages/Text/ZantoTextView.h"
#include "Platform/UIKit/AlertController.h"
#include "Platform/UIKit/Button.h"
#include "Platform/UIKit/EditMenu.h"
#include "Platform/UIKit/Label.h"

#include <QtCore/QHash>
#include <QtCore/QPointer>

using namespace Qt::StringLiterals;
using ZantoPlatform::Button;
using ZantoPlatform::Label;

// Runs the row's main keyboard action, taking the first case that applies: type 2 with its picture
// shown opens the picture, type 3 plays through this side's voice button, type 5 with its file
// view shown opens the file, a visible resend button resends, and otherwise the bubble's links are
// tried. False means nothing was done, which includes rows with no record and rows whose cell view
// is hidden, such as time and tip rows.
bool ZantoChatTableViewCell::activate()
{
    if (!m_record || !m_cellView || m_cellView->isHidden())
        return false;
    if (m_record->msgType == 2 && !m_picView->isHidden())
        viewImage();
    else if (m_record->msgType == 3)
        soundButtonClick(getVoiceButton());
    else if (m_record->msgType == 5 && !m_docView->isHidden())
        docViewTap();
    else if (!m_resendButton->isHidden())
        resendButtonClick();
    else if (!openLinks())
        return false;
    return true;
}

// The bubble's links from the keyboard: its one link opens as a tap opens
// it; of several, a sheet names each in reading order and opens the one
// chosen. One key (Return, as for pictures and files) for every row, and
// the press menu stays as a held press shows it.
bool ZantoChatTableViewCell::openLinks()
{
    ZantoLabel *label = m_wordLabel;
    if (!label || !label->isVisibleTo(this))
        return false;
    const QList<std::pair<int, int>> links = label->linkRanges();
    if (links.isEmpty())
        return false;
    // With a single link, the tap's own result is returned, so a tap that fails reports that
    // nothing happened.
    if (links.size() == 1)
        return label->tapLink(links.first().first);
    auto *sheet = new ZantoPlatform::AlertController(this, u"打开链接"_s, QString(),
                                                     ZantoPlatform::AlertController::Style::ActionSheet);
    // The sheet's actions run after this method returns, so the guard turns a choice into a no-op
    // if the label was destroyed while the sheet was open.
    const QPointer<ZantoLabel> guard(label);
    for (const std::pair<int, int> &link : links) {
        const int start = link.first;
        sheet->addAction(label->linkText(link), ZantoPlatform::AlertAction::Style::Default, [guard, start] {
            if (guard)
                guard->tapLink(start);
        });
    }
    sheet->addAction(u"取消"_s, ZantoPlatform::AlertAction::Style::Cancel);
    sheet->present();
    return true;
}

// longPressGestureRecognized first closes any menu this row showed, and showMenu sets m_menuShown
// only if the shared menu became visible. Rows with nothing to offer, or with no bubble, therefore
// return false and get no menu focus.
bool ZantoChatTableViewCell::openMenu()
{
    longPressGestureRecognized();
    if (!m_menuShown)
        return false;
    ZantoPlatform::EditMenu::shared()->focusMenu();
    return true;
}

void ZantoChatTableViewCell::cellViewClick()
{
    updateUIMenuController();
}

// Both avatar callbacks receive m_headValue, which setCellContent sets to the message id and
// markAsSuccess may replace; it is not a user id.
void ZantoChatTableViewCell::viewUserInfo()
{
    updateUIMenuController();
    if (viewUserInfoBlock)
        viewUserInfoBlock(m_headValue);
}

void ZantoChatTableViewCell::atUserInfo()
{
    if (atUserBlock)
        atUserBlock(m_headValue);
}

void ZantoChatTableViewCell::viewImage()
{
    updateUIMenuController();
    if (viewImageBlock)
        viewImageBlock(m_picView, false);
}

void ZantoChatTableViewCell::quoteViewImage()
{
    updateUIMenuController();
    if (viewImageBlock)
        viewImageBlock(m_quotePicView, true);
}

void ZantoChatTableViewCell::soundButtonClick(Button *button)
{
    if (soundPlayBlcok)
        soundPlayBlcok(button);
}

void ZantoChatTableViewCell::resendButtonClick()
{
    // The id comes from the resend button's property. It is set when the button is shown and
    // cleared on reset, so it may be empty.
    if (resendMsgBlcok)
        resendMsgBlcok(accessibilityValue(m_resendButton));
}

void ZantoChatTableViewCell::docViewTap()
{
    updateUIMenuController();
    if (docViewTapBlock)
        docViewTapBlock(false);
}

void ZantoChatTableViewCell::quoteDocViewTap()
{
    updateUIMenuController();
    if (docViewTapBlock)
        docViewTapBlock(true);
}

void ZantoChatTableViewCell::quoteTextTap()
{
    updateUIMenuController();
    if (quoteTapBlock && m_record && !m_record->extActionMsgId.isEmpty())
        quoteTapBlock(m_record->extActionMsgId);
}

void ZantoChatTableViewCell::longPressGestureRecognized()
{
    // Time and tip rows have no bubble.
    if (!m_record || !m_cellView || m_cellView->isHidden())
        return;
    updateUIMenuController();
    // With the keyboard up the row borrows the text view's menu actions, so
    // the keyboard stays.
    auto *textView = qobject_cast<ZantoTextView *>(msgTextView.data());
    if (textView && textView->hasFocus())
        textView->setOverrideNextResponder(this);
    updateMenuFlags();
    showMenu();
}

// Recomputed from the record on every press. All flags are cleared first, so a row with no record,
// a time or tip row, or a recalled message with its tip offers nothing.
void ZantoChatTableViewCell::updateMenuFlags()
{
    copyMsgEnable = false;
    recallMsgEnable = false;
    deleteMsgEnable = false;
    quoteMsgEnable = false;
    if (!m_record)
        return;
    const ZantoChatMsgData &record = *m_record;
    if (record.msgType == ZantoMsgType::TimeRow || record.msgType == ZantoMsgType::Tip
        || (record.isCancelMessage && !record.msgTip.isNull()))
        return;
    copyMsgEnable = record.msgType == ZantoMsgType::Text;
    // For own messages, delete and recall never appear together: status 1 allows only recall, and
    // any other status allows only delete.
    deleteMsgEnable = record.isSender && record.status != 1;
    // Recall needs status 1, a non-history view and a valid send time less than 180 seconds from
    // now in either direction. A message sent 120 seconds ago gives 120 < 180, so recall is
    // offered; at 200 seconds it is not.
    recallMsgEnable = record.isSender && record.status == 1 && !isHistory && record.msgTime.isValid()
                      && std::abs(ZantoDateUtil::differSeconds(ZantoDateUtil::now(), record.msgTime)) < 180;
    quoteMsgEnable = record.msgType != ZantoMsgType::Voice && (!record.isSender || record.status == 1) && isQEVGroup
                     && canGroupChat;
}

// The menu lists its items in this fixed order: copy, quote, recall, delete.
QList<qint64> ZantoChatTableViewCell::offeredMenuCodes() const
{
    QList<qint64> codes;
    if (copyMsgEnable)
        codes.append(CopyCode);
    if (quoteMsgEnable)
        codes.append(QuoteCode);
    if (recallMsgEnable)
        codes.append(RecallCode);
    if (deleteMsgEnable)
        codes.append(DeleteCode);
    return codes;
}

bool ZantoChatTableViewCell::canPerformMenuCode(qint64 code) const
{
    // Checked again when an item is chosen, against the flags as they stand then, so a code that
    // is no longer offered is ignored.
    return offeredMenuCodes().contains(code);
}

void ZantoChatTableViewCell::showMenu()
{
    const QList<qint64> codes = offeredMenuCodes();
    if (codes.isEmpty() || !m_bubbleView)
        return;
    static const QHash<qint64, QString> titles{
        {CopyCode, u"复制"_s}, {DeleteCode, u"删除"_s}, {RecallCode, u"撤回"_s}, {QuoteCode, u"回复"_s}};
    QList<ZantoPlatform::EditMenuItem> items;
    // Items capture a guarded pointer, so a choice made after this cell is deleted is dropped.
    const QPointer<ZantoChatTableViewCell> self(this);
    for (qint64 code : codes) {
        items.append({titles.value(code), [self, code] {
                          if (self)
                              self->menuChosen(code);
                      }});
    }
    ZantoPlatform::EditMenu *menu = ZantoPlatform::EditMenu::shared();
    menu->setMenuItems(items);
    menu->setTargetRect(m_bubbleView->rect(), m_bubbleView);
    menu->showMenu(true);
    // The flag is true only while the menu is visible. The single-shot connection clears it once,
    // whenever the shared menu hides.
    m_menuShown = menu->isMenuVisible();
    if (m_menuShown)
        connect(menu, &ZantoPlatform::EditMenu::menuHidden, this, [this] { m_menuShown = false; },
                Qt::SingleShotConnection);
}

void ZantoChatTableViewCell::menuChosen(qint64 code)
{
    m_menuShown = false;
    if (!canPerformMenuCode(code))
        return;
    switch (code) {
    case CopyCode:
        copyMsg();
        break;
    case DeleteCode:
        deleteMsg();
        break;
    case RecallCode:
        recallMsg();
        break;
    case QuoteCode:
        quoteMsg();
        break;
    default:
        break;
    }
}

void ZantoChatTableViewCell::copyMsg()
{
    // All four actions report through the same callback with their code and the record's message
    // id. Nothing is reported without both a callback and a record.
    if (menuDidSelectBlock && m_record)
        menuDidSelectBlock(CopyCode, m_record->msgId);
}

void ZantoChatTableViewCell::deleteMsg()
{
    if (menuDidSelectBlock && m_record)
        menuDidSelectBlock(DeleteCode, m_record->msgId);
}

void ZantoChatTableViewCell::recallMsg()
{
    if (menuDidSelectBlock && m_record)
        menuDidSelectBlock(RecallCode, m_record->msgId);
}

void ZantoChatTableViewCell::quoteMsg()
{
    if (menuDidSelectBlock && m_record)
        menuDidSelectBlock(QuoteCode, m_record->msgId);
}

// Hides the shared menu only when this row showed it, so a tap on one row leaves another row's
// menu open.
void ZantoChatTableViewCell::updateUIMenuController()
{
    if (!m_menuShown)
        return;
    m_menuShown = false;
    ZantoPlatform::EditMenu::shared()->hideMenu(false);
}
