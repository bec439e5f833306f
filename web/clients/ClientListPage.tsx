import { useCallback, useState } from "react";
import { useTranslation } from "react-i18next";
import { DeleteDialog } from "../shell/DeleteDialog";
import { Button, Card } from "../shell/kit";
import type { NavigateTo } from "../lib/navigation";
import { useNotify } from "../shell/notify";
import { messageOf } from "../bridge/rejection";
import { useSortedByName } from "../shell/nameOrder";
import { useAppStore } from "../shell/store";
import { useStorage } from "../storage/context";
import { ClientHasInvoices } from "../storage/operations";
import type { Client } from "../storage/types";

const orDash = (text: string | null) => (text ? text : "-");

/** Every client of the current company, by name as the interface language sorts, with editing and deleting. */
export function ClientListPage({ navigateTo }: { navigateTo: NavigateTo }) {
  const { t } = useTranslation();
  const storage = useStorage();
  const { clients: stored, setClients } = useAppStore();
  const clients = useSortedByName(stored);
  const notify = useNotify();
  const [chosen, setChosen] = useState<Client | null>(null);
  const [deleting, setDeleting] = useState(false);
  const close = useCallback(() => setChosen(null), []);
  // Each cell repeats its header as the label that narrow windows show.
  const labels = {
    name: t("client.name"),
    email: t("client.email"),
    phone: t("client.phone"),
    ico: t("company.ico"),
    actions: t("common.actions"),
  };

  const remove = async (client: Client) => {
    setDeleting(true);
    try {
      await storage.deleteClient(client.id);
      setClients(await storage.getClients());
      setChosen(null);
      notify.success(t("Client deleted successfully"));
    } catch (error) {
      console.error("Failed to delete client:", error);
      notify.error(
        error instanceof ClientHasInvoices
          ? t("client.hasInvoices")
          : messageOf(error, "Failed to delete client. Please try again."),
      );
    } finally {
      setDeleting(false);
    }
  };

  return (
    <div>
      <div className="row list-header">
        <div className="col s6">
          <h4>{t("client.title")}</h4>
        </div>
        <div className="col s6 right-align list-header-actions">
          <Button onClick={() => navigateTo("client-edit")}>
            <i className="material-icons left" aria-hidden="true">
              add
            </i>
            {t("client.addClient")}
          </Button>
        </div>
      </div>
      <Card className="list-card">
        {clients.length === 0 ? (
          <p>{t("client.noClients")}</p>
        ) : (
          <table className="striped list-table client-table">
            <thead>
              <tr>
                <th>{labels.name}</th>
                <th>{labels.email}</th>
                <th>{labels.phone}</th>
                <th>{labels.ico}</th>
                <th className="right-align">{labels.actions}</th>
              </tr>
            </thead>
            <tbody>
              {clients.map((client) => (
                <tr
                  key={client.id}
                  className="hoverable client-row"
                  style={{ cursor: "pointer" }}
                  onClick={() => navigateTo("client-edit", client.id)}
                >
                  <td className="list-wrap" data-label={labels.name}>
                    {client.name}
                  </td>
                  <td className="list-wrap" data-label={labels.email}>
                    {orDash(client.email)}
                  </td>
                  <td data-label={labels.phone}>{orDash(client.phone)}</td>
                  <td data-label={labels.ico}>{orDash(client.ico)}</td>
                  <td
                    className="right-align list-actions"
                    data-label={labels.actions}
                    onClick={(event) => event.stopPropagation()}
                  >
                    <Button
                      variant="ghost"
                      size="sm"
                      aria-label={t("common.edit")}
                      onClick={() => navigateTo("client-edit", client.id)}
                    >
                      <i className="material-icons">edit</i>
                    </Button>
                    <Button
                      variant="ghost"
                      size="sm"
                      aria-label={t("common.delete")}
                      onClick={() => setChosen(client)}
                    >
                      <i className="material-icons">delete</i>
                    </Button>
                  </td>
                </tr>
              ))}
            </tbody>
          </table>
        )}
      </Card>
      <DeleteDialog
        isOpen={chosen !== null}
        title={t("client.deleteConfirm")}
        deleting={deleting}
        onCancel={close}
        onDelete={() => {
          if (chosen) void remove(chosen);
        }}
      >
        <p>
          {t("client.name")}: <strong>{chosen?.name}</strong>
        </p>
      </DeleteDialog>
    </div>
  );
}
