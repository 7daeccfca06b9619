/*
 * Parses the list, merges it into empty records and tries each item as the selection; with no
 * checks of its own, it finds only crashes.
 */
#include "FuzzInput.h"

#include "Services/AccountProvidersSync.h"

// The account service's provider list, merged into stored records and selected from.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::optional<QList<AccountProvidersSync::Incoming>> items =
        AccountProvidersSync::parseItems(FuzzInput::bytes(data, size));
    if (!items)
        return 0;
    AccountProvidersSync::Records records = AccountProvidersSync::merge({}, *items);
    for (const AccountProvidersSync::Incoming &item : *items) {
        // A fresh copy keeps one selection from affecting the next.
        AccountProvidersSync::Records copy = records;
        (void)AccountProvidersSync::applySelection(copy, item.id);
    }
    (void)AccountProvidersSync::hubChoices(records);
    return 0;
}
