#pragma once

#include <QtCore/QString>

#include <optional>

class ZantoTextField;

// Receives what a ZantoTextField passes on of its editing events. Every
// method is optional: a question answered with std::nullopt counts as not
// answered, and the field then goes on as it would without a delegate.
class ZantoTextFieldDelegate
{
public:
    enum class DidEndEditingReason { Committed, Cancelled };

    virtual ~ZantoTextFieldDelegate() = default;

    virtual std::optional<bool> textFieldShouldBeginEditing(ZantoTextField *) { return std::nullopt; }
    virtual void textFieldDidBeginEditing(ZantoTextField *) {}
    virtual std::optional<bool> textFieldShouldEndEditing(ZantoTextField *) { return std::nullopt; }
    virtual void textFieldDidEndEditing(ZantoTextField *) {}
    virtual void textFieldDidEndEditing(ZantoTextField *, DidEndEditingReason) {}
    // `length` UTF-16 units from `location` are to become `string`.
    virtual std::optional<bool> textField(ZantoTextField *, int location, int length, const QString &string)
    {
        Q_UNUSED(location);
        Q_UNUSED(length);
        Q_UNUSED(string);
        return std::nullopt;
    }
    virtual std::optional<bool> textFieldShouldClear(ZantoTextField *) { return std::nullopt; }
    virtual std::optional<bool> textFieldShouldReturn(ZantoTextField *) { return std::nullopt; }
};
