// The check-box device trees of the resource dialogs that choose device channels (monitoring
// points, linked recordings): one item a device, under it one item a channel, all unchecked.
#pragma once
#include "Device.h"

class QTreeWidget;
class QTreeWidgetItem;

namespace vdevtree {

// Header hidden, root decorated, one item selected at a time, the region images' icon size and
// the check-box clicks (a double click expands only on the item's button when bExpandOnButtonOnly).
void SetupCheckTree(QTreeWidget* pTree, bool bExpandOnButtonOnly = false);

// A device item (its name, the device icon, its DevID as data) with, when bChannels, a child for
// every analog and then every IP channel (the channel's name, the channel icon, its number as
// data); each is checkable and unchecked. The caller puts it into its tree.
QTreeWidgetItem* NewDeviceItem(const CDevicePtr& pDevice, bool bChannels);
// One channel's item as NewDeviceItem makes it.
QTreeWidgetItem* NewChannelItem(const CDevicePtr& pDevice, int nChanIndex);

} // namespace vdevtree
