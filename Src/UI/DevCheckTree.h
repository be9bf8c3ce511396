// The check-box device trees of the resource dialogs that choose device channels (monitoring
// points, linked recordings): one item a device, under it one item a channel, all unchecked.
#pragma once
#include "Device.h"
#include <QVariant>

class QTreeWidget;
class QTreeWidgetItem;

namespace vdevtree {

// Header hidden, root decorated, one item selected at a time, the region images' icon size and
// the check-box clicks (a double click expands only on the item's button when bExpandOnButtonOnly).
void SetupCheckTree(QTreeWidget* pTree, bool bExpandOnButtonOnly = false);

// The flags of every item of these trees: enabled, selectable, checkable.
constexpr Qt::ItemFlags kCheckItemFlags = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable;
// An unchecked item of these trees: its text, region image nImage and data.
QTreeWidgetItem* NewCheckItem(const QString& strText, int nImage, const QVariant& data);

// A device item (its name, the device icon, its DevID as data) with, when bChannels, a child for
// every analog and then every IP channel (the channel's name, the channel icon, its number as
// data); each is checkable and unchecked. The caller puts it into its tree.
QTreeWidgetItem* NewDeviceItem(const CDevicePtr& pDevice, bool bChannels);
// One channel's item as NewDeviceItem makes it.
QTreeWidgetItem* NewChannelItem(const CDevicePtr& pDevice, int nChanIndex);

} // namespace vdevtree
