// lupre's pages where scripts run: Wake, Wake-All and the login answer on the page itself, so
// the person sees what happened without leaving it. The requests are the ones the forms would
// send, to the same routes; without this script every form works as plain HTML. Results are
// inserted as text, never as markup.
(() => {
  'use strict';

  // A request of the page's own, asking for JSON as scripts do (a wake then answers with its
  // JSON, not with a redirect). A redirect is not followed but reported as such: the guard's
  // to the login, or the login's to the management page.
  async function send(url, method, body) {
    return fetch(url, {
      method,
      body,
      headers: { Accept: 'application/json' },
      credentials: 'same-origin',
      redirect: 'manual',
      cache: 'no-store',
    });
  }

  async function answerText(response) {
    return (await response.text()).trim();
  }

  function clock() {
    return new Date().toLocaleTimeString();
  }

  // The results of the latest action as a list, one line per machine: sent (success), refused
  // or failed (danger), or nothing to do (secondary).
  function showResults(area, lines) {
    const list = document.createElement('ul');
    list.className = 'list-group';
    for (const { text, kind } of lines) {
      const item = document.createElement('li');
      item.className = `list-group-item list-group-item-${kind}`;
      const time = document.createElement('span');
      time.className = 'text-muted me-2 small';
      time.textContent = clock();
      item.append(time, document.createTextNode(text));
      list.append(item);
    }
    area.replaceChildren(list);
    area.scrollIntoView({ block: 'nearest' });
  }

  // The session ended (a logout in another tab, a restart of the service): log in again.
  function toLogin() {
    window.location.assign('/login');
  }

  async function busy(button, work) {
    button.disabled = true;
    try {
      await work();
    } finally {
      button.disabled = false;
    }
  }

  // The Wake form of one row: the row's first cell holds the machine's name.
  async function wake(form, area) {
    const name = form.closest('tr').cells[0].textContent;
    let response;
    try {
      response = await send(form.action, 'POST');
    } catch {
      showResults(area, [{ text: `${name}: no answer from the service`, kind: 'danger' }]);
      return;
    }
    if (response.type === 'opaqueredirect') {
      toLogin();
      return;
    }
    if (response.ok) {
      const { host } = await response.json();
      showResults(area, [{ text: `${host}: magic packet sent`, kind: 'success' }]);
      return;
    }
    showResults(area, [{ text: `${name}: ${await answerText(response)}`, kind: 'danger' }]);
  }

  // Wake-All's answer, one line per machine in the table's order ("null" when there is none).
  async function wakeAll(form, area) {
    let response;
    try {
      response = await send(form.action, 'GET');
    } catch {
      showResults(area, [{ text: 'Wake-All: no answer from the service', kind: 'danger' }]);
      return;
    }
    if (response.type === 'opaqueredirect') {
      toLogin();
      return;
    }
    if (!response.ok) {
      showResults(area, [{ text: `Wake-All: ${await answerText(response)}`, kind: 'danger' }]);
      return;
    }
    const results = (await response.json()) ?? [];
    if (results.length === 0) {
      showResults(area, [{ text: 'Wake-All: there is no machine to wake', kind: 'secondary' }]);
      return;
    }
    const order = [...document.querySelectorAll('table.machines tbody tr')].map(
      (row) => row.cells[0].textContent,
    );
    const place = (name) => (order.includes(name) ? order.indexOf(name) : order.length);
    results.sort((a, b) => place(a.PCName) - place(b.PCName));
    showResults(
      area,
      results.map(({ PCName, Status }) =>
        Status === 'OK'
          ? { text: `${PCName}: magic packet sent`, kind: 'success' }
          : { text: `${PCName}: ${Status}`, kind: 'danger' },
      ),
    );
  }

  function takeOverManagePage() {
    const table = document.querySelector('table.machines');
    if (!table) {
      return false;
    }
    const area = document.createElement('div');
    area.id = 'results';
    area.className = 'mb-3';
    area.setAttribute('role', 'status');
    area.setAttribute('aria-live', 'polite');
    table.closest('.card-body').prepend(area);
    document.addEventListener('submit', (event) => {
      const form = event.target;
      const action = form.getAttribute('action') ?? '';
      const run = action === '/wakeall' ? wakeAll : action.startsWith('/wake/') ? wake : null;
      if (!run) {
        return; // Delete, Add and Log out submit as plain forms
      }
      event.preventDefault();
      busy(event.submitter ?? form.querySelector('button'), async () => {
        try {
          await run(form, area);
        } catch {
          showResults(area, [{ text: 'The service gave an answer this page does not know', kind: 'danger' }]);
        }
      });
    });
    return true;
  }

  // The login form: a success goes on to the management page; a refusal (wrong credentials,
  // a lock-out) shows the service's own message, and the form stays ready for another try.
  function takeOverLoginPage() {
    const form = document.querySelector('form');
    const password = form?.querySelector('input[name=password]');
    if (!password) {
      return;
    }
    const message = document.createElement('div');
    message.id = 'login-message';
    message.className = 'alert alert-danger';
    message.setAttribute('role', 'alert');
    message.hidden = true;
    form.querySelector('button').before(message);
    const refuse = (text) => {
      message.textContent = text;
      message.hidden = false;
      password.value = '';
      password.focus();
    };
    form.addEventListener('submit', (event) => {
      event.preventDefault();
      const button = event.submitter ?? form.querySelector('button');
      busy(button, async () => {
        let response;
        try {
          response = await send('/login', 'POST', new URLSearchParams(new FormData(form)));
        } catch {
          refuse('Keine Antwort vom Dienst');
          return;
        }
        if (response.type === 'opaqueredirect') {
          window.location.assign('/manage');
          return;
        }
        refuse(await answerText(response));
      });
    });
  }

  if (!takeOverManagePage()) {
    takeOverLoginPage();
  }
})();
