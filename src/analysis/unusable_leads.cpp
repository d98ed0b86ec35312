#include "analysis/unusable_leads.h"

#include "engine/lead_quality.h"

std::vector<const sig_single_lead*> UnusableLeads(const sig_lead_group* group, int nanovoltsPerCount)
{
    std::vector<const sig_single_lead*> leads;
    if (group == nullptr || nanovoltsPerCount <= 0)
        return leads;
    const double uvPerCount = nanovoltsPerCount / 1000.0;
    for (int slot = 0; slot < kRecordLeads; ++slot) {
        const sig_single_lead* lead = group->pLeads[std::size_t(slot)];
        if (lead != nullptr && lead->pSamples != nullptr && lead->nLen > 0 &&
            hes::AssessLead(lead->pSamples, lead->nLen, 1, uvPerCount) != hes::LeadState::kUsable)
            leads.push_back(lead);
    }
    return leads;
}
