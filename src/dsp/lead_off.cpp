#include "dsp/lead_off.h"

namespace dsp {

// The remembered value is the whole status word, so any electrode that goes
// off or comes back brings a dismissed window back, not only R and F.
LeadOffIndicator::View LeadOffIndicator::ShowInop(uint16_t statusWord) {
    m_bShowRed = !m_bShowRed;
    View view;
    if (m_bClosing && statusWord == m_nPrevInopValue) return view;
    m_bClosing = false;
    m_nPrevInopValue = statusWord;
    view.changed = true;
    view.red = m_bShowRed;
    for (int i = 0; i < kElectrodes; ++i) {
        view.off[i] = (statusWord & kElectrodeBits[i].bit) != 0;
        view.show = view.show || view.off[i];
    }
    return view;
}

}  // namespace dsp
