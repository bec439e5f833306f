import { useState } from "react";
import { useTranslation } from "react-i18next";
import { askConfirm } from "../lib/dialogs";
import { activateOnKey, Button, Input } from "../shell/kit";
import { useSortedByName } from "../shell/nameOrder";
import { useNotify } from "../shell/notify";
import { messageOf } from "../bridge/rejection";
import { useAppStore } from "../shell/store";
import { useStorage } from "../storage/context";
import type { CompanyOperations } from "./companyOperations";
import { SectionHeading } from "./parts";

/** Adding a company, making another one active, and removing those that are not active. */
export function CompanyManagement({ operations }: { operations: CompanyOperations }) {
  const { t } = useTranslation();
  const storage = useStorage();
  const { allCompanies, activeCompanyRegistry } = useAppStore();
  const companies = useSortedByName(allCompanies);
  const notify = useNotify();
  const { busy, exclusive, activate, loadCompanyList } = operations;
  const [boxOpen, setBoxOpen] = useState(false);
  const [newName, setNewName] = useState("");
  const [creating, setCreating] = useState(false);
  const activeId = activeCompanyRegistry?.id;

  const closeBox = () => {
    setBoxOpen(false);
    setNewName("");
  };

  const handleCreateCompany = () =>
    exclusive(async () => {
      const typed = newName;
      const name = typed.trim();
      if (name === "") {
        notify.error("Please enter a company name");
        return;
      }
      setCreating(true);
      try {
        const entry = await storage.createNewCompany(name);
        await loadCompanyList();
        await activate(entry.id);
        notify.success((tr) => `${tr("company.companyCreated")}: ${typed}`);
        closeBox();
      } catch (error) {
        console.error("Failed to create company:", error);
        notify.error(messageOf(error, "Failed to create company"));
      } finally {
        setCreating(false);
      }
    });

  const handleSwitchCompany = (id: number) => {
    if (id === activeId) return;
    void exclusive(async () => {
      try {
        await activate(id);
        const name = allCompanies.find((entry) => entry.id === id)?.name;
        // Translated as drawn: the new company's language is applied after this.
        notify.success((tr) => {
          const switched = tr("company.companySwitched");
          return name !== undefined ? `${switched}: ${name}` : switched;
        });
      } catch (error) {
        console.error("Failed to switch company:", error);
        notify.error(messageOf(error, "Failed to switch company"));
      }
    });
  };

  const handleDeleteCompany = (id: number) =>
    exclusive(async () => {
      const entry = allCompanies.find((each) => each.id === id);
      if (!entry) return;
      if (id === activeId) {
        notify.error(t("company.cannotDeleteActive"));
        return;
      }
      if (!(await askConfirm(`${t("company.confirmDelete")} "${entry.name}"?`))) return;
      try {
        await storage.deleteCompany(id);
        await loadCompanyList();
        notify.success(`${t("company.companyDeleted")}: ${entry.name}`);
      } catch (error) {
        console.error("Failed to delete company:", error);
        notify.error(messageOf(error, "Failed to delete company"));
      }
    });

  return (
    <div className="company-management">
      <SectionHeading icon="business">{t("company.multiCompanyManagement")}</SectionHeading>
      <div style={{ marginTop: 20 }}>
        {!boxOpen ? (
          <Button className="blue add-company" onClick={() => setBoxOpen(true)}>
            <i className="material-icons left" aria-hidden="true">
              add
            </i>
            {t("company.addCompany")}
          </Button>
        ) : (
          // A form of its own, so that Enter in the name creates the company.
          <form
            className="create-company-box"
            style={{ padding: 15, background: "#f5f5f5", borderRadius: 4 }}
            onSubmit={(event) => {
              event.preventDefault();
              void handleCreateCompany();
            }}
          >
            <h6>{t("company.createNewCompany")}</h6>
            <div className="row" style={{ marginBottom: 10 }}>
              <Input
                className="col s12 m8"
                name="new_company_name"
                label={t("company.newCompanyName")}
                value={newName}
                placeholder="New Company Ltd."
                disabled={creating}
                onChange={(event) => setNewName(event.target.value)}
              />
            </div>
            <Button
              type="submit"
              className="green create-company"
              disabled={creating || newName.trim() === ""}
            >
              {creating ? "Creating..." : t("common.create")}
            </Button>
            <Button
              className="grey cancel-create"
              style={{ marginLeft: 10 }}
              disabled={creating}
              onClick={closeBox}
            >
              {t("common.cancel")}
            </Button>
          </form>
        )}
      </div>
      <div style={{ marginTop: 20 }}>
        <h6>{t("company.allCompanies")}</h6>
        <p style={{ color: "#777", marginBottom: 10 }}>{t("company.tapCompanyToActivate")}</p>
        <ul
          className={busy ? "collection company-list busy" : "collection company-list"}
          aria-busy={busy}
        >
          {companies.map((entry) => {
            const active = entry.id === activeId;
            const switchTo = () => {
              if (!busy) handleSwitchCompany(entry.id);
            };
            return (
              <li
                key={entry.id}
                data-company-id={entry.id}
                className="collection-item"
                style={{
                  display: "flex",
                  justifyContent: "space-between",
                  alignItems: "center",
                  background: active ? "#e3f2fd" : undefined,
                  cursor: active ? "default" : "pointer",
                }}
                onClick={switchTo}
              >
                {/* The name is the row's stop of Tab: the row holds the delete link. */}
                <span
                  {...(!active && {
                    role: "button",
                    tabIndex: 0,
                    onKeyDown: activateOnKey(switchTo),
                  })}
                >
                  <strong style={{ color: active ? "#0d47a1" : "#222" }}>{entry.name}</strong>
                  {active && (
                    <span className="badge blue white-text" style={{ marginLeft: 10 }}>
                      Active
                    </span>
                  )}
                </span>
                {!active && allCompanies.length > 1 && (
                  <a
                    href="#!"
                    className="secondary-content red-text delete-company"
                    onClick={(event) => {
                      event.preventDefault();
                      event.stopPropagation();
                      if (!busy) void handleDeleteCompany(entry.id);
                    }}
                  >
                    <i className="material-icons">delete</i>
                  </a>
                )}
              </li>
            );
          })}
        </ul>
      </div>
    </div>
  );
}
