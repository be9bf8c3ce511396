/*
 * Builds the two levels of a device tree from one item factory, so devices and channels share
 * flags and start unchecked; the items are returned without a tree.
 */
#include "DevCheckTree.h"
#include "RgnUnitManager.h"
#include "TreeCheckClick.h"
#include <QTreeWidget>

namespace vdevtree {

QTreeWidgetItem* NewCheckItem(const QString& strText, int nImage, const QVariant& data)
{
    auto* item = new QTreeWidgetItem;
    item->setText(0, strText);
    item->setIcon(0, CRgnUnitManager::GetInstance()->GetImageList().GetIcon(nImage));
    item->setData(0, Qt::UserRole, data);
    item->setFlags(kCheckItemFlags);
    // Qt draws a check box only once a check state is stored; the checkable flag alone shows none.
    item->setCheckState(0, Qt::Unchecked);
    return item;
}

void SetupCheckTree(QTreeWidget* pTree, bool bExpandOnButtonOnly)
{
    pTree->setHeaderHidden(true);
    pTree->setRootIsDecorated(true);
    pTree->setSelectionMode(QAbstractItemView::SingleSelection);
    pTree->setIconSize(QSize(CRgnImageList::IMAGE_SIZE, CRgnImageList::IMAGE_SIZE));
    new CTreeCheckClick(pTree, bExpandOnButtonOnly);
}

QTreeWidgetItem* NewDeviceItem(const CDevicePtr& pDevice, bool bChannels)
{
    QTreeWidgetItem* devItem = NewCheckItem(pDevice->GetDevName(), CRgnImageList::IMG_DEVICE, pDevice->GetDevID());
    if (!bChannels)
        return devItem;
    // Numbers run on from the device's start number: start 33 with 2 channels gives 33 and 34. The
    // data holds no device ID; that is in the parent item.
    for (int i = 0; i < pDevice->GetAnalogChanNum(); ++i)
        devItem->addChild(NewChannelItem(pDevice, pDevice->GetStartAnalogChanNo() + i));
    for (int i = 0; i < pDevice->GetIpChanNum(); ++i)
        devItem->addChild(NewChannelItem(pDevice, pDevice->GetStartIpChanNo() + i));
    return devItem;
}

QTreeWidgetItem* NewChannelItem(const CDevicePtr& pDevice, int nChanIndex)
{
    return NewCheckItem(pDevice->GetChanName(nChanIndex), CRgnImageList::IMG_CHANNEL, nChanIndex);
}

} // namespace vdevtree
